#!/bin/sh
# A stand-in for BinkleyTerm in tests. Install it (executable) as BT32.EXE or
# BT.EXE in a test's BinkleyTerm directory; ruvane runs it once per dialling
# attempt as "BT32.EXE mail config <path of RUVANE.TMP>" and passes its own
# environment on, so the test steers it with these variables:
#
#   STANDIN_LOG        directory for the records (required). Attempt N (counted
#                      from 1 in $STANDIN_LOG/count) writes:
#                        N.args  its arguments, one per line
#                        N.cwd   its working directory (pwd -P)
#                        N.cfg   a byte copy of the configuration file it was given
#                        N.mode  the octal permission bits of that file (e.g. 600)
#                        N.env   the value of RUVANE_EXTFIDOFNAMES, "unset" when
#                                it is not set
#   STANDIN_FLOW       host path of the flow file to delete. Unset: every *.CLO /
#                      *.clo file in the "Hold" directory of the configuration,
#                      when that directory is in Linux form.
#   STANDIN_REMOVE_FLOW  attempt number K on which the flow file is deleted
#                      (unset or 0: never).
#   STANDIN_INBOUND    host path of the inbound directory for STANDIN_DROP. Unset:
#                      the "NetFile" directory of the configuration (Linux form).
#   STANDIN_DROP       blank-separated file names created in the inbound directory
#                      (content: the name and a line end), simulating received files.
#   STANDIN_DROP_ON    attempt on which they are dropped (default 1).
#   STANDIN_SLEEP      seconds to sleep before ending (fractions allowed).
#   STANDIN_KEYS       bytes (printf %b escapes, e.g. "\033" or " ") written into
#                      ruvane's standard input after the mailer has ended, as if
#                      typed during the countdown. Needs standard input to be a
#                      pipe; the write end is opened before this script ends, so
#                      ruvane sees no end of input in between.
#   STANDIN_KEYS_ON    attempt on which the keys are sent (default 1).
#   STANDIN_KEYS_DELAY seconds after this script ends before they are written.
#                      Unset: they are written as soon as ruvane waits in its
#                      countdown (its system call, read from /proc, is a sleep
#                      or a poll with a timeout); where that cannot be read,
#                      after 0.3 s.
#   STANDIN_SAY        a line written to standard output (the shared console).
#   STANDIN_EXIT       exit code (default 0).
#   STANDIN_SIGNAL     a signal name (KILL, TERM, SEGV ...) to kill itself with
#                      instead of exiting.

#
# Two calls are not dialling attempts and are not counted (ruvane --check):
#   --version          prints STANDIN_VERSION (as bt-binkd: "bt-binkd v0.93")
#                      and exits 0; unset, it prints nothing and exits 1.
#   --check mail config <file>
#                      as bt-binkd's own check: writes check.args and check.cfg
#                      (a copy of the file) to $STANDIN_LOG, prints the lines of
#                      STANDIN_CHECK_SAY (printf %b escapes) and exits
#                      STANDIN_CHECK_EXIT (default 0).

log=${STANDIN_LOG:?STANDIN_LOG must name a directory}
mkdir -p "$log"

if [ "$1" = "--version" ]; then
  [ -n "$STANDIN_VERSION" ] || exit 1
  printf '%s\n' "$STANDIN_VERSION"
  exit 0
fi
if [ "$1" = "--check" ]; then
  : >"$log/check.args"
  for a in "$@"; do printf '%s\n' "$a" >>"$log/check.args"; done
  if [ "$2" = "mail" ] && [ "$3" = "config" ] && [ -f "$4" ]; then cp "$4" "$log/check.cfg"; fi
  if [ -n "$STANDIN_CHECK_SAY" ]; then printf '%b\n' "$STANDIN_CHECK_SAY"; fi
  exit "${STANDIN_CHECK_EXIT:-0}"
fi
n=1
if [ -f "$log/count" ]; then n=$(( $(cat "$log/count") + 1 )); fi
echo "$n" >"$log/count"

: >"$log/$n.args"
for a in "$@"; do printf '%s\n' "$a" >>"$log/$n.args"; done
pwd -P >"$log/$n.cwd"
printf '%s\n' "${RUVANE_EXTFIDOFNAMES-unset}" >"$log/$n.env"

cfg=""
if [ "$1" = "mail" ] && [ "$2" = "config" ]; then cfg=$3; fi
if [ -n "$cfg" ] && [ -f "$cfg" ]; then
  cp "$cfg" "$log/$n.cfg"
  stat -c %a "$cfg" >"$log/$n.mode"
fi

# The value of a keyword line of the configuration (CR stripped).
cfgvalue() {
  [ -n "$cfg" ] && [ -f "$cfg" ] || return 0
  tr -d '\r' <"$cfg" | sed -n "s/^$1 //p" | head -n 1
}

if [ "${STANDIN_REMOVE_FLOW:-0}" = "$n" ]; then
  if [ -n "$STANDIN_FLOW" ]; then
    rm -f "$STANDIN_FLOW"
  else
    hold=$(cfgvalue Hold)
    case "$hold" in
      /*) rm -f "$hold"/*.CLO "$hold"/*.clo ;;
    esac
  fi
fi

if [ -n "$STANDIN_DROP" ] && [ "${STANDIN_DROP_ON:-1}" = "$n" ]; then
  inbound=${STANDIN_INBOUND:-$(cfgvalue NetFile)}
  for f in $STANDIN_DROP; do printf '%s\n' "$f" >"$inbound/$f"; done
fi

if [ -n "$STANDIN_SLEEP" ]; then sleep "$STANDIN_SLEEP"; fi

if [ -n "$STANDIN_KEYS" ] && [ "${STANDIN_KEYS_ON:-1}" = "$n" ]; then
  ruvane=$PPID
  exec 5>/dev/stdin
  (
    if [ -n "$STANDIN_KEYS_DELAY" ]; then
      sleep "$STANDIN_KEYS_DELAY"
    elif [ -r "/proc/$ruvane/syscall" ]; then
      # Wait (at most about 10 s) for nanosleep (35) or clock_nanosleep (230),
      # or for a poll (7) with a timeout (its third argument): the countdown
      # waits on the keyboard; the emptying of the keyboard queue after the
      # mailer polls without one.
      tries=0
      while [ $tries -lt 200 ]; do
        case "$(cut -d' ' -f1,4 "/proc/$ruvane/syscall" 2>/dev/null)" in
          35\ *|230\ *) break ;;
          7\ 0x0) ;;
          7\ *) break ;;
        esac
        tries=$((tries + 1))
        sleep 0.05
      done
    else
      sleep 0.3
    fi
    printf '%b' "$STANDIN_KEYS" >&5
  ) </dev/null >/dev/null 2>&1 &
  exec 5>&-
fi

if [ -n "$STANDIN_SAY" ]; then printf '%s\n' "$STANDIN_SAY"; fi
if [ -n "$STANDIN_SIGNAL" ]; then kill -s "$STANDIN_SIGNAL" $$; fi
exit "${STANDIN_EXIT:-0}"
