; route.ctl - the BBSes this BBS sends its packets to, one BBS number a line.
; A member lists its hub (1); the hub lists each member, added at its ADD.
2       ; The Member BBS
