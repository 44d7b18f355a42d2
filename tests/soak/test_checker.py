"""The soak's invariant checker against hand-made broken states: it must fail
where the point lost, doubled or left something, and pass a sound state."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checker  # noqa: E402
from checker import Ledger, Observed, Request  # noqa: E402


def sound():
    """A ledger and the folders after a good last poll that match it."""
    led = Ledger()
    led.to_point = {"B2P-000001": 1, "B2P-000002": 2}
    led.to_boss = {"P2B-000001": 1}
    led.files = {"a" * 64: "README.TXT", "b" * 64: "README.TXT", "c" * 64: "R0001.ZIP"}
    led.requests = {"R0001.ZIP": Request("R0001.ZIP", 1, True), "X0002.ZIP": Request("X0002.ZIP", 2, False)}
    obs = Observed(poll=3)
    obs.point_tossed = {"B2P-000001": 1, "B2P-000002": 1}
    obs.boss_tossed = {"P2B-000001": 1}
    obs.files = [("README.TXT", "b" * 64), ("README.TX1", "a" * 64), ("R0001.ZIP", "c" * 64)]
    obs.boss_got_requests = [(2, "R0001.ZIP"), (2, "X0002.ZIP")]
    obs.answered_at = {"R0001.ZIP": 2}
    obs.inbound = ["6B3A802F.SU0", "0000ABCD.PKT"]
    obs.log_sizes = {"temp/BINKLEY.LOG": 5000}
    return led, obs


def invariants(bad):
    return sorted({inv for inv, _ in bad})


class BrokenStates(unittest.TestCase):
    def test_sound_state_passes(self):
        led, obs = sound()
        self.assertEqual(checker.check_all(led, obs, final=True), [])

    def test_broken_states_fail_their_invariant(self):
        # (what is broken, how to break the sound state, invariant that must fail)
        def doubled_file(led, obs):
            obs.files.append(("R0001.ZI0", "c" * 64))

        def doubled_in_holding(led, obs):
            # after the cause: the held copy should have gone
            obs.held.append(("README.TXT", "b" * 64))

        def lost_file(led, obs):
            obs.files = [f for f in obs.files if f[0] != "README.TX1"]

        def unknown_file(led, obs):
            obs.files.append(("BIGFILE.ZIP.part", "d" * 64))

        def lost_message(led, obs):
            del obs.point_tossed["B2P-000002"]

        def lost_message_at_boss(led, obs):
            led.to_boss["P2B-000002"] = 3

        def dupe_message(led, obs):
            obs.point_bad = {"B2P-000001": 1}
            obs.point_dupes = 1

        def message_twice(led, obs):
            obs.boss_tossed["P2B-000001"] = 2

        def request_sent_twice(led, obs):
            obs.boss_got_requests.append((3, "R0001.ZIP"))

        def request_lost(led, obs):
            led.requests["R0003.ZIP"] = Request("R0003.ZIP", 3, True)

        def leftover_temporary(led, obs):
            obs.temporaries = ["temp/bt-binkd.cfg.Ab12Cd"]

        def leftover_partial(led, obs):
            obs.temporaries = ["temp/bt-binkd.tmp.0/abcd.dt"]

        def left_for_import(led, obs):
            obs.inbound.append("readme.txt")

        def mail_in_small_letters(led, obs):
            obs.inbound.append("6b3a802f.su1")

        def held_without_cause(led, obs):
            obs.held = [("README.TX1", "a" * 64)]
            obs.files = [f for f in obs.files if f[0] != "README.TX1"]

        def wrong_exit_code(led, obs):
            obs.exit_code = 75
            obs.expected_codes = (0,)

        def empty_folder(led, obs):
            obs.empty_dirs = ["files/SUBDIR"]

        def log_grows(led, obs):
            obs.log_sizes["temp/BINKLEY.LOG"] = 5 * 1024 * 1024

        def outbound_not_emptied(led, obs):
            obs.outbound = ["0000FFFF.PKT"]

        def mailer_survives(led, obs):
            obs.survivors = ["binkd 1234 still runs"]

        def second_run_writes(led, obs):
            obs.second_run_code = 1
            obs.second_run_changed = ["REQUEST.DAT changed"]

        cases = [
            ("a doubled file", doubled_file, "files kept once"),
            ("a file both kept and held", doubled_in_holding, "files kept once"),
            ("a lost file", lost_file, "files delivered"),
            ("a file nobody sent", unknown_file, "no unknown file"),
            ("a lost message", lost_message, "messages delivered"),
            ("a lost message to the boss", lost_message_at_boss, "messages delivered"),
            ("a dupe", dupe_message, "messages tossed once"),
            ("a message tossed twice", message_twice, "messages tossed once"),
            ("a request sent twice", request_sent_twice, "requests never sent again once answered"),
            ("a request lost", request_lost, "requests accounted for"),
            ("a leftover temporary", leftover_temporary, "no leftover temporary"),
            ("a leftover partial file", leftover_partial, "no leftover temporary"),
            ("a file left in the inbound", left_for_import, "nothing left for the import to delete"),
            ("mail the import skips", mail_in_small_letters, "nothing left for the import to delete"),
            ("a held file without cause", held_without_cause, "held only while the cause lasts"),
            ("a wrong exit code", wrong_exit_code, "exit code says what happened"),
            ("an empty folder", empty_folder, "no empty folder"),
            ("a log without end", log_grows, "log within its rotation"),
            ("the outbound not emptied", outbound_not_emptied, "outbound holds only what waits"),
            ("a mailer outliving ruvane", mailer_survives, "no mailer outlives ruvane"),
            ("a second run that writes", second_run_writes, "second run touches nothing"),
        ]
        for what, breaks, invariant in cases:
            with self.subTest(what):
                led, obs = sound()
                breaks(led, obs)
                bad = checker.check_all(led, obs, final=True)
                self.assertIn(invariant, invariants(bad), bad)
                self.assertIn(invariant, checker.INVARIANTS)

    def test_dupe_after_a_lost_confirmation_is_caught_not_lost(self):
        # The boss tossed P2B-000001, the point was killed before the
        # confirmation and sent its packet again: the boss's dupe check took it.
        led, obs = sound()
        obs.boss_bad = {"P2B-000001": 1}
        obs.boss_dupes = 1
        self.assertIn("messages tossed once", invariants(checker.check_all(led, obs, final=True)))
        obs.boss_resent = {"P2B-000001"}
        self.assertEqual(checker.check_all(led, obs, final=True), [])
        # Imported twice is no dupe caught, whatever the cause.
        obs.boss_tossed["P2B-000001"] = 2
        self.assertIn("messages tossed once", invariants(checker.check_all(led, obs, final=True)))

    def test_held_copy_counts_once_the_cause_is_gone(self):
        led, obs = sound()
        obs.held = [("README.TXT", "b" * 64)]
        obs.cause_lasts = True
        self.assertNotIn("files kept once", invariants(checker.check_all(led, obs)))
        obs.cause_lasts = False
        self.assertIn("files kept once", invariants(checker.check_all(led, obs)))

    def test_answer_left_on_the_boss_is_not_the_points_loss(self):
        led, obs = sound()
        obs.files = [f for f in obs.files if f[0] != "R0001.ZIP"]
        self.assertIn("files delivered", invariants(checker.check_all(led, obs, final=True)))
        obs.boss_holds = {"c" * 64}
        self.assertNotIn("files delivered", invariants(checker.check_all(led, obs, final=True)))

    def test_waiting_request_is_no_loss(self):
        led, obs = sound()
        led.requests["R0003.ZIP"] = Request("R0003.ZIP", 3, True)
        for waits in (lambda o: o.waiting_requests.add("R0003.ZIP"),
                      lambda o: o.boss_pending_answers.add("R0003.ZIP"),
                      lambda o: o.boss_left_unanswered.add("R0003.ZIP")):
            o = Observed(**{f.name: getattr(obs, f.name) for f in checker.dataclasses.fields(obs)})
            o.waiting_requests = set()
            o.boss_pending_answers = set()
            waits(o)
            self.assertEqual(checker.check_all(led, o, final=True), [])

    def test_mid_soak_state_is_not_judged_as_final(self):
        led, obs = sound()
        del obs.point_tossed["B2P-000002"]  # still on its way
        self.assertEqual(checker.check_all(led, obs, final=False), [])

    def test_killed_poll_may_leave_one_configuration(self):
        led, obs = sound()
        obs.ended_by_itself = False
        obs.sent_all = False
        obs.exit_code = 137
        obs.expected_codes = (137,)
        obs.temporaries = ["temp/bt-binkd.cfg", "temp/bt-binkd.tmp.0/abcd.dt"]
        self.assertEqual(checker.check_all(led, obs), [])
        obs.temporaries.append("temp/bt-binkd.cfg.x1")
        self.assertIn("no leftover temporary", invariants(checker.check_all(led, obs)))

    def test_killed_mailer_may_leave_its_configuration_for_the_next_call(self):
        led, obs = sound()
        obs.undisturbed = False
        obs.temporaries = ["temp/bt-binkd.cfg", "temp/bt-binkd.tmp/b22f8374.dt", "temp/bt-binkd.tmp/b22f8374.hr"]
        self.assertEqual(checker.check_all(led, obs), [])
        obs.undisturbed = True
        self.assertEqual(len(checker.check_all(led, obs)), 3)


if __name__ == "__main__":
    unittest.main()
