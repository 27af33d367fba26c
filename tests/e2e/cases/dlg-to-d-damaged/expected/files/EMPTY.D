// creator  : orvex (version 124)
// argument : EMPTY.DLG
// game     : .
// source   : ./override/EMPTY.DLG
// dialog   : ./dialog.tlk
// dialogF  : ./dialogf.tlk

BEGIN ~EMPTY~ 3 // non-zero flags may indicate non-pausing dialogue
