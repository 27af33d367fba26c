// Two new dialogues, one of them named out of the output directory.
BEGIN ~GOOD~
IF ~~ THEN BEGIN a SAY ~Fine.~ IF ~~ THEN EXIT END

BEGIN ~../ESCAPE~
IF ~~ THEN BEGIN a SAY ~Away.~ IF ~~ THEN EXIT END
