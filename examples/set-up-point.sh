#!/bin/sh
# A point 2:240/5.1 of the boss 2:240/5 below ~/fido, as the README's
# "Set up your point" makes it: the folders, a placeholder for XP.EXE (ruvane
# only looks for it), the box file 02400005.BFG (readable by you alone: it
# holds the session password), XPOINT.CFG, an empty REQUEST.DAT (no file
# requests yet), bt-binkd as the mailer BT32.EXE, then ruvane --check.
# Crosspoint's files end their lines with CR LF. Mend TELEFON, PASSWORT, the
# addresses and USERNAME for your boss afterwards.
# -- begin of the set-up --
mkdir -p ~/fido/xp ~/fido/bt ~/fido/in ~/fido/out ~/fido/files ~/fido/temp
: > ~/fido/xp/XP.EXE
printf '%s\r\n' BOXNAME=2:240/5 POINTNAME=1 TELEFON=boss.example.org:24554 \
  PASSWORT=yoursecret "SYSOPINFILE=$HOME/fido/in" "SYSOPOUTFILE=$HOME/fido/out" \
  REDIALMAX=5 REDIALWAIT=60 "USERNAME=Your Name" > ~/fido/xp/02400005.BFG
chmod 600 ~/fido/xp/02400005.BFG
printf '%s\r\n' "FILEDIR=$HOME/fido/files" "TEMPDIR=$HOME/fido/temp" > ~/fido/xp/XPOINT.CFG
: > ~/fido/xp/REQUEST.DAT
ln -sf "$(command -v bt-binkd)" ~/fido/bt/BT32.EXE
ruvane --check 2:240/5 ~/fido/xp ~/fido/bt
# -- end of the set-up --
