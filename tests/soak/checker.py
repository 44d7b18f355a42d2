"""The soak's invariants: what the point and the boss must look like after a poll.

The driver keeps a ledger of what it made happen (messages written on either
side, files the boss put on hold for the point, request lines the user wrote)
and, after each poll, an observation of the folders. The functions here compare
the two and return the broken invariants as lines of text; they touch no file,
so that they can be tried against hand-made broken states.
"""

import dataclasses
import fnmatch
import re

# CrossPoint's import takes these names (case-sensitive) from the inbound.
CROSSPOINT_MAIL = re.compile(r"^[^.]+\.(PKT|(MO|TU|WE|TH|FR|SA|SU)[0-9])$")

# Files of a mailer run that may lie about only while a run is in progress or
# right after one was killed.
# RUVANE.TMP itself is the mailer configuration, rewritten by every run.
TEMPORARY = re.compile(r"(^bt-binkd\.cfg|\.(dt|hr|bsy|csy|\$\$\$)$|^RUVANE\.TMP\.)", re.I)

LOG_LIMIT = 2 * 1024 * 1024  # BINKLEY.LOG rotates at about 1 MB

INVARIANTS = (
    "messages tossed once",
    "messages delivered",
    "files kept once",
    "files delivered",
    "no unknown file",
    "nothing left for the import to delete",
    "requests never sent again once answered",
    "requests accounted for",
    "exit code says what happened",
    "no leftover temporary",
    "no empty folder",
    "held only while the cause lasts",
    "log within its rotation",
    "outbound holds only what waits",
    "no mailer outlives ruvane",
    "second run touches nothing",
)


# Judged only at the reckoning after the last poll
FINAL_ONLY = ("messages delivered", "files delivered", "requests accounted for")


@dataclasses.dataclass
class Ledger:
    """What the soak made happen, cumulative."""

    to_point: dict = dataclasses.field(default_factory=dict)  # message id -> poll written
    to_boss: dict = dataclasses.field(default_factory=dict)
    files: dict = dataclasses.field(default_factory=dict)  # sha -> name the boss sent it as
    requests: dict = dataclasses.field(default_factory=dict)  # token -> Request
    outgoing: dict = dataclasses.field(default_factory=dict)  # name in the outbound -> poll put


@dataclasses.dataclass
class Request:
    pattern: str  # as written to REQUEST.DAT (without the password)
    poll: int  # poll before which it was written
    answerable: bool  # the boss has a file for it and the password fits


@dataclasses.dataclass
class Observed:
    """The folders after one poll."""

    poll: int
    # Subjects tossed so far by each side's crashmail (its area and its bad area)
    point_tossed: dict = dataclasses.field(default_factory=dict)  # id -> count
    point_bad: dict = dataclasses.field(default_factory=dict)
    point_dupes: int = 0
    boss_tossed: dict = dataclasses.field(default_factory=dict)
    boss_bad: dict = dataclasses.field(default_factory=dict)
    boss_dupes: int = 0
    # Messages whose file may have been sent again after a lost confirmation
    point_resent: set = dataclasses.field(default_factory=set)
    boss_resent: set = dataclasses.field(default_factory=set)
    files: list = dataclasses.field(default_factory=list)  # (name, sha) in the file directory
    held: list = dataclasses.field(default_factory=list)  # (name, sha) in RUVANE.HLD
    inbound: list = dataclasses.field(default_factory=list)  # plain names in the inbound
    # The boss's answerer: (poll, pattern) for every request line it got
    boss_got_requests: list = dataclasses.field(default_factory=list)
    answered_at: dict = dataclasses.field(default_factory=dict)  # token -> first poll answered
    waiting_requests: set = dataclasses.field(default_factory=set)  # patterns still at the point
    boss_pending_answers: set = dataclasses.field(default_factory=set)  # names on the boss's hold
    boss_holds: set = dataclasses.field(default_factory=set)  # SHA-256 of the answers lying there
    # Patterns of request files the boss got and left unanswered in its inbound
    # (a session that broke after them; the resend was taken for a file it has)
    boss_left_unanswered: set = dataclasses.field(default_factory=set)
    temporaries: list = dataclasses.field(default_factory=list)  # paths
    empty_dirs: list = dataclasses.field(default_factory=list)
    log_sizes: dict = dataclasses.field(default_factory=dict)  # path -> bytes
    outbound: list = dataclasses.field(default_factory=list)  # names in the point's outbound
    survivors: list = dataclasses.field(default_factory=list)  # mailer processes after the poll
    # How the poll went, as the driver saw it
    exit_code: int = 0
    expected_codes: tuple = (0, 75)
    ended_by_itself: bool = True  # not killed by the soak
    sent_all: bool = True  # the poll says (or must have) sent everything
    undisturbed: bool = True  # no mailer or session of the poll was killed
    cause_lasts: bool = False  # a fault that keeps files from their place is still on
    second_run_code: int = None
    second_run_changed: list = dataclasses.field(default_factory=list)


def _counted(tossed, bad):
    seen = dict(tossed)
    for k, n in bad.items():
        seen[k] = seen.get(k, 0) + n
    return seen


def check_messages(ledger, obs, final=False):
    """Each message tossed once. The one exception is binkp's own: a sender
    ended between the last byte of a file and the receiver's confirmation sends
    the file again, and once the tosser has taken the first copy away nothing
    but its dupe check can tell. Such a message (its file lay in the outbound
    after a poll whose mailer was killed) may go once to the bad area as a dupe."""
    bad = []
    for side, sent, tossed, badarea, dupes, resent in (
        ("the point", ledger.to_point, obs.point_tossed, obs.point_bad, obs.point_dupes, obs.point_resent),
        ("the boss", ledger.to_boss, obs.boss_tossed, obs.boss_bad, obs.boss_dupes, obs.boss_resent),
    ):
        caught = {mid for mid, n in badarea.items() if mid in resent and n == 1 and tossed.get(mid) == 1}
        if dupes > len(caught):
            bad.append(("messages tossed once", f"crashmail at {side} reported {dupes} dupe(s)"))
        seen = _counted(tossed, badarea)
        for mid, n in sorted(seen.items()):
            if n > 1 and mid not in caught:
                bad.append(("messages tossed once", f"{mid} tossed {n} times at {side}"))
            if mid not in sent:
                bad.append(("messages tossed once", f"{mid} tossed at {side} but never sent there"))
        for mid in sorted(badarea):
            if mid not in caught:
                bad.append(("messages tossed once", f"{mid} went to the bad area at {side}"))
        if final:
            for mid in sorted(sent):
                if mid not in seen:
                    bad.append(("messages delivered", f"{mid} (written before poll {sent[mid]}) never tossed at {side}"))
    return bad


def check_files(ledger, obs, final=False):
    bad = []
    where = {}
    for place, entries in (("file directory", obs.files), ("holding folder", obs.held)):
        for name, sha in entries:
            # While the file directory is missing or full a held file may be
            # the same as one in it; the move after the cause decides.
            if place == "file directory" or not obs.cause_lasts:
                where.setdefault(sha, []).append(f"{place}/{name}")
            if sha not in ledger.files:
                bad.append(("no unknown file", f"{place}/{name} is no file the boss sent"))
    for sha, places in sorted(where.items()):
        if len(places) > 1 and sha in ledger.files:
            bad.append(("files kept once", f"{ledger.files[sha]} kept {len(places)} times: {', '.join(sorted(places))}"))
    if final:
        have = {sha for _, sha in obs.files}
        for sha, name in sorted(ledger.files.items(), key=lambda kv: kv[1]):
            if sha not in have and sha not in obs.boss_holds:
                bad.append(("files delivered", f"{name} ({sha[:12]}) is not in the file directory"))
        if obs.held:
            bad.append(("held only while the cause lasts", f"{len(obs.held)} file(s) still held at the end"))
    if obs.held and not obs.cause_lasts and obs.ended_by_itself:
        # A poll that ran to its end with the file directory back moves held files on.
        bad.append(("held only while the cause lasts", "held after a poll without a cause: " + ", ".join(n for n, _ in obs.held)))
    if obs.ended_by_itself:
        for name in obs.inbound:
            if not CROSSPOINT_MAIL.match(name):
                bad.append(("nothing left for the import to delete", f"{name} lies in the inbound, where the import deletes it"))
    return bad


def _matches(token_pattern, got_pattern):
    return got_pattern.upper() == token_pattern.upper()


def check_requests(ledger, obs, final=False):
    bad = []
    for token, req in sorted(ledger.requests.items()):
        answered = obs.answered_at.get(token)
        polls = [p for p, pat in obs.boss_got_requests if _matches(req.pattern, pat) and p >= req.poll]
        if answered is not None:
            again = [p for p in polls if p > answered]
            if again:
                bad.append(("requests never sent again once answered",
                            f"{req.pattern} answered in poll {answered}, sent again in poll(s) {again}"))
        if final and answered is None and req.answerable:
            waiting = any(_matches(req.pattern, w) for w in obs.waiting_requests)
            pending = any(fnmatch.fnmatch(n.upper(), req.pattern.upper()) for n in obs.boss_pending_answers)
            left = any(_matches(req.pattern, u) for u in obs.boss_left_unanswered)
            if not waiting and not pending and not left:
                what = "sent but never answered" if polls else "neither sent nor waiting"
                bad.append(("requests accounted for", f"{req.pattern} (written before poll {req.poll}): {what}"))
    return bad


def check_poll(obs):
    bad = []
    if obs.exit_code not in obs.expected_codes:
        bad.append(("exit code says what happened",
                    f"ruvane ended with {obs.exit_code}, expected {' or '.join(map(str, obs.expected_codes))}"))
    if obs.sent_all and obs.undisturbed:
        for t in obs.temporaries:
            bad.append(("no leftover temporary", f"{t} after a poll that went through"))
    else:
        # After a kill: at most one configuration and one partial file per transfer.
        cfg = [t for t in obs.temporaries if "bt-binkd.cfg" in t]
        if len(cfg) > 1:
            bad.append(("no leftover temporary", f"{len(cfg)} mailer configurations: {', '.join(cfg)}"))
        parts = [t for t in obs.temporaries if t.endswith((".dt", ".hr"))]
        if len(parts) > 4:
            bad.append(("no leftover temporary", f"{len(parts)} partial files: {', '.join(parts)}"))
    for d in obs.empty_dirs:
        bad.append(("no empty folder", f"{d} is an empty folder"))
    for path, size in sorted(obs.log_sizes.items()):
        if size > LOG_LIMIT:
            bad.append(("log within its rotation", f"{path} holds {size} bytes"))
    if obs.sent_all:
        for name in obs.outbound:
            bad.append(("outbound holds only what waits", f"{name} is still in the outbound after a poll that sent all"))
    for s in obs.survivors:
        bad.append(("no mailer outlives ruvane", s))
    if obs.second_run_code is not None:
        if obs.second_run_code not in (1, 75):
            bad.append(("second run touches nothing", f"the second run ended with {obs.second_run_code}"))
        for c in obs.second_run_changed:
            bad.append(("second run touches nothing", c))
    return bad


def check_all(ledger, obs, final=False):
    return (check_messages(ledger, obs, final) + check_files(ledger, obs, final)
            + check_requests(ledger, obs, final) + check_poll(obs))
