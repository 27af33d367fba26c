// creator  : orvex (version 124)
// argument : SHORT.DLG
// game     : .
// source   : ./override/SHORT.DLG
// dialog   : ./dialog.tlk
// dialogF  : ./dialogf.tlk

BEGIN ~SHORT~
