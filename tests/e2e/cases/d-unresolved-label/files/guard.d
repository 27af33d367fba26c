APPEND GUARD
  IF ~~ THEN BEGIN extra
    SAY ~Where to?~
    IF ~~ THEN GOTO nowhere
  END
END
