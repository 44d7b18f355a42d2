#!/bin/sh
# A point 2:240/5.1 of the boss 2:240/5 below ~/fido, as the README's
# "Set up your point" makes it: the folders, an XP.EXE placeholder, the box
# file, XPOINT.CFG and REQUEST.DAT, bt-binkd as BT32.EXE, then ruvane --check.
# Mend TELEFON, PASSWORT, the addresses and USERNAME for your boss afterwards.
set -e
# -- begin of the set-up --
mkdir -p ~/fido/xp ~/fido/bt ~/fido/in ~/fido/out ~/fido/files ~/fido/temp
cd ~/fido/xp
: > XP.EXE                                  # ruvane only looks for it
# The box file of 2:240/5 and XPOINT.CFG, with CR LF line ends as Crosspoint
# writes them.
printf '%s\r\n' BOXNAME=2:240/5 POINTNAME=1 TELEFON=boss.example.org:24554 \
  PASSWORT=yoursecret "SYSOPINFILE=$HOME/fido/in" "SYSOPOUTFILE=$HOME/fido/out" \
  REDIALMAX=5 REDIALWAIT=60 "USERNAME=Your Name" > 02400005.BFG
chmod 600 02400005.BFG                      # it holds your password
printf '%s\r\n' "FILEDIR=$HOME/fido/files" "TEMPDIR=$HOME/fido/temp" > XPOINT.CFG
: > REQUEST.DAT                             # no file requests yet
ln -sf "$(command -v bt-binkd)" ~/fido/bt/BT32.EXE
ruvane --check 2:240/5 ~/fido/xp ~/fido/bt
# -- end of the set-up --
