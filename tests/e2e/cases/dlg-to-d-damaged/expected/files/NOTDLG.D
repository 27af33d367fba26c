// creator  : orvex (version 124)
// argument : NOTDLG.DLG
// game     : .
// source   : ./data/Dialog.bif
// dialog   : ./dialog.tlk
// dialogF  : ./dialogf.tlk

BEGIN ~NOTDLG~
