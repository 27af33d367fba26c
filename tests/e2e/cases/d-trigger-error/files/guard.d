APPEND GUARD
  IF ~~ THEN BEGIN extra
    SAY ~Halt!~
    IF ~See(Player1) Seen(Player2)~ THEN EXIT
  END
END
