// creator  : orvex (version 124)
// argument : TINY.DLG
// game     : .
// source   : ./override/TINY.DLG
// dialog   : ./dialog.tlk
// dialogF  : ./dialogf.tlk

BEGIN ~TINY~
