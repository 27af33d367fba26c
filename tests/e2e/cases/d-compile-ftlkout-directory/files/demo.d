// A new dialogue, states appended to the guard, a conversation between the
// innkeeper and the guard, and an interjection of the innkeeper.

BEGIN ~BARKEEP~

IF ~NumTimesTalkedTo(0)~ THEN BEGIN hello
  SAY @1 = @2
  IF ~~ THEN REPLY ~Nothing, thanks.~ EXIT
  IF ~Class(LastTalkedToBy,THIEF_ALL)~ THEN REPLY @3 DO ~TakePartyGold(5)~ GOTO rumour
END

IF ~~ THEN BEGIN rumour
  SAY ~They say the guard takes bribes.~
  IF ~~ THEN JOURNAL ~The barkeep says the guard takes bribes.~ EXTERN ~GUARD~ bribe
END

APPEND GUARD
  IF ~~ THEN BEGIN bribe
    SAY ~Who told you that?~
    ++ ~The barkeep.~ DO ~SetGlobal("GuardAngry","GLOBAL",1)~ + 2
    + ~PartyHasItem("POTN08")~ + ~Nobody. Have a potion.~ DO ~GiveItem("POTN08",Myself)~
      SOLVED_JOURNAL ~The guard took the potion.~ EXIT
  END
END

CHAIN IF WEIGHT #3 ~Global("GuardAngry","GLOBAL",1)~ THEN INNKEEP argue
  ~Leave my guests alone!~
== GUARD ~Stay out of this.~ DO ~SetGlobal("GuardAngry","GLOBAL",2)~
== INNKEEP IF ~See(Player1)~ THEN ~Then you leave too.~
EXIT

INTERJECT_COPY_TRANS GUARD 1 DemoInnkeepWelcome
  == INNKEEP ~Mind the guard, friend.~
END
