// creator  : orvex (version 124)
// argument : BROKEN.DLG
// game     : .
// source   : ./data/Dialog.bif
// dialog   : ./dialog.tlk
// dialogF  : ./dialogf.tlk

BEGIN ~BROKEN~
