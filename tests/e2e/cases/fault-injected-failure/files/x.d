BEGIN ~X~
IF ~~ THEN BEGIN a SAY ~Never saved.~ IF ~~ THEN EXIT END
