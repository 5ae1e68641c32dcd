"""The configure-time check of the self-updater's settings, run in CMake's script mode."""

import base64
import os
import subprocess

import pytest

SOURCE_DIR = os.environ["KESLO_SOURCE_DIR"]
CHECK = os.path.join(SOURCE_DIR, "cmake", "UpdateSettings.cmake")
PLACEHOLDER = ("dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMTE3MDdCMzhGOUFENTcxNgpSV1FXVjYzNU9IdHdFVkFjSDg4"
               "U3BIVEozcmNQZ3cwRjVHa0drOVRmMm1mWG5tWUFmZkNyeDFNNQo=")
COMMENT = "untrusted comment: minisign public key 11707B38F9AD5716\n"
KEY_LINE = base64.b64decode(PLACEHOLDER).decode().splitlines()[1]


def b64(text):
    return base64.b64encode(text.encode()).decode()


def accepted(endpoint, pubkey):
    run = subprocess.run(["cmake", f"-DENDPOINT={endpoint}", f"-DPUBKEY={pubkey}", "-P", CHECK],
                         capture_output=True, text=True, timeout=60)
    return run.returncode == 0


def test_a_real_minisign_key_passes(tmp_path):
    subprocess.run(["minisign", "-G", "-W", "-p", str(tmp_path / "k.pub"), "-s", str(tmp_path / "k.key")],
                   check=True, capture_output=True, timeout=60)
    key = base64.b64encode((tmp_path / "k.pub").read_bytes()).decode()
    assert len(key) == 152
    assert accepted("https://updates.example.org/latest.json", key)


@pytest.mark.parametrize("endpoint, ok", [
    ("", True),
    ("https://updates.example.org/latest.json", True),
    ("https://updates.example.org:8443/app/stable/latest.json", True),
    ("http://updates.example.org/latest.json", False),
    ("http://127.0.0.1:9/latest.json", False),
    ("https://updates.example.org/latest.json?x=1", False),
    ("https://updates.example.org/other.json", False),
    ("https://user@updates.example.org/latest.json", False),
    ("https:///latest.json", False),
    ("ftp://updates.example.org/latest.json", False),
])
def test_endpoint_is_empty_or_https_latest_json(endpoint, ok):
    assert accepted(endpoint, PLACEHOLDER) == ok


@pytest.mark.parametrize("name, pubkey, ok", [
    ("the placeholder", PLACEHOLDER, True),
    ("without the last line end", b64(COMMENT + KEY_LINE), True),
    ("one line", b64(KEY_LINE + "\n"), False),
    ("no comment prefix", b64("trusted comment: minisign public key 11707B38F9AD5716\n" + KEY_LINE + "\n"), False),
    ("not an Ed key", b64(COMMENT + "RU" + KEY_LINE[2:] + "\n"), False),
    ("a short key line", b64(COMMENT.replace("\n", "XXXX\n") + KEY_LINE[:52] + "\n"), False),
    ("three lines", b64(COMMENT[:-4] + "\nx\n" + KEY_LINE + "\n"), False),
    ("not base64", "!" + PLACEHOLDER[1:], False),
    ("empty", "", False),
])
def test_key_is_the_base64_of_a_two_line_public_key_file(name, pubkey, ok):
    assert accepted("", pubkey) == ok, name
