"""Matters against the real keyring, each case on a session and keyring of its own (CMake runs it
under scripts/with-keyring, without a display, so no unlock prompt can wait): the first save makes
the item that another program finds, a second process reads the matter, a removed item leaves
only forgetting, and a locked keyring is said to be locked, never to be missing."""

import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib", "tests"))
from headless_driver import IDENTIFIER, CommandError, Headless, home_fixture, data_dir  # noqa: E402

ITEM = ["service", IDENTIFIER, "account", "round-trip-key"]
MISSING = ("The key for saved codes is missing from the keychain, so they can't be read. "
           "Forget them to start again.")
LOCKED = "The system keychain isn't available: the keyring is locked"

pytestmark = pytest.mark.skipif(os.environ.get("KESLO_PRIVATE_KEYRING") != "1",
                                reason="changes the keyring: runs only on a keyring of its own")


home = home_fixture("keslo-keyring-")


def lookup():
    """The item's bytes as another program reads them, or None."""
    got = subprocess.run(["secret-tool", "lookup", *ITEM], capture_output=True)
    return got.stdout if got.returncode == 0 else None


def items():
    """(unlocked, locked) object paths of the item, without unlocking anything."""
    out = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
         "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.SearchItems",
         "{'service': '%s', 'account': 'round-trip-key'}" % IDENTIFIER],
        capture_output=True, text=True, check=True).stdout
    unlocked, locked = out.split("],", 1)
    return unlocked.count("/org/freedesktop/secrets/"), locked.count("/org/freedesktop/secrets/")


def refused(app, cmd, **args):
    with pytest.raises(CommandError) as e:
        app.call(cmd, **args)
    return str(e.value).split(": ", 1)[1]


def with_app(home, body):
    app = Headless(home.env())
    try:
        return body(app)
    finally:
        assert app.quit() == 0


def create(home, name):
    return with_app(home, lambda app: app.call("matter_create", name=name))


def test_first_save_makes_the_item_and_a_second_process_reads_it(home):
    assert with_app(home, lambda app: app.call("matters_list")) == []
    assert lookup() is None, "listing nothing makes no key"
    made = create(home, "Smith v Jones")
    key = lookup()
    assert key is not None and len(key) == 32
    assert items() == (1, 0)

    def second(app):
        assert [m["name"] for m in app.call("matters_list")] == ["Smith v Jones"]
        assert app.call("restore_text", text="no codes", matter=made["id"])["matter"]["id"] == made["id"]
        app.call("matter_create", name="Another")
    with_app(home, second)
    assert lookup() == key and items() == (1, 0)


def test_with_the_item_removed_only_forgetting_works(home):
    made = create(home, "Smith v Jones")
    subprocess.run(["secret-tool", "clear", *ITEM], check=True)
    assert lookup() is None

    def without_key(app):
        assert refused(app, "matters_list") == MISSING
        assert refused(app, "matter_create", name="New") == MISSING
        assert refused(app, "restore_text", text="PAN_1", matter=made["id"]) == MISSING
        assert app.call("matter_forget", id=made["id"]) is None
        assert not os.path.exists(os.path.join(data_dir(home.path), "keys", made["id"] + ".bin"))
        # With nothing left to read, the next matter starts with a new key.
        assert app.call("matters_list") == []
        app.call("matter_create", name="New")
    with_app(home, without_key)
    assert lookup() is not None


def test_locked_keyring_is_reported_as_locked_and_no_key_is_made(home):
    made = create(home, "Smith v Jones")
    subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
         "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
         "['/org/freedesktop/secrets/aliases/default']"], check=True, capture_output=True)
    assert items() == (0, 1)

    def locked(app):
        assert refused(app, "matters_list") == LOCKED
        assert refused(app, "matter_create", name="New") == LOCKED
        assert refused(app, "restore_text", text="PAN_1", matter=made["id"]) == LOCKED
    with_app(home, locked)
    assert items() == (0, 1), "no new item next to the locked one"
    assert os.path.exists(os.path.join(data_dir(home.path), "keys", made["id"] + ".bin"))
