BEGIN NEW
CHAIN IF WEIGHT #1 ~True()~ THEN GUARD c1
  ~one~ DO ~Enemy()~
  = IF ~See(Player1)~ THEN ~two~
== NEW IF ~Global("x","GLOBAL",1)~ THEN ~three~ = ~four~ = IF ~True()~ THEN ~five~
END GUARD 0
CHAIN NEW e ~x~ END IF ~True()~ THEN REPLY #5 GOTO e + ~~ + #6 EXIT
CHAIN NEW f ~x~ COPY_TRANS GUARD 2
INTERJECT GUARD 2 V1 == NEW IF ~True()~ THEN ~a~ END guard 1
I_C_T GUARD 2 V2 == NEW ~b~ == INNKEEP ~c~ END
