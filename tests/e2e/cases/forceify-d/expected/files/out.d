BEGIN ~Long Sword~
IF ~~ THEN BEGIN a SAY !12 ~Long Sword~ ~Long Sword~
  IF ~~ THEN REPLY !5 ~Greetings, traveller.~ [GREET01] EXIT
  IF ~~ THEN REPLY !5 ~Greetings, traveller.~ [GREET01] EXIT
  IF ~~ THEN REPLY ~Nobody said this~ EXIT
END
