BEGIN X
IF ~Nope()~ THEN a SAY ~/* x */~ END /* /* nested */ */ // end
IF ~~ THEN b SAY ~unterminated