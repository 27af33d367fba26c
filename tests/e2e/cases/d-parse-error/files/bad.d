BEGIN ~BAD~
IF ~~ THEN BEGIN a
  SAY ~Missing its END.~
  IF ~~ THEN EXIT

IF ~~ THEN BEGIN b SAY ~Next.~ END
