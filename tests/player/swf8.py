#!/usr/bin/env python3
"""Writes the player's AS2 test movie: a SWF 8 file whose first frame makes every call of
calls.txt through flash.external.ExternalInterface and reports each answer, as the AS3 test
movie does in its "calls" mode, through qov.Extensions.PlayerTest.report (escape()d text).

    swf8.py CALLS.TXT OUT.SWF

A SWF writer of its own: Haxe no longer targets AS2, and the movie needs only a few tags
(FileAttributes, SetBackgroundColor, DoAction, ShowFrame, End) and a handful of actions.
"""
import struct
import sys

# Action codes (SWF 4 to 7 action model)
ACTION_END = 0x00
ACTION_POP = 0x17
ACTION_GET_VARIABLE = 0x1C
ACTION_SET_VARIABLE = 0x1D
ACTION_CALL_FUNCTION = 0x3D
ACTION_ADD2 = 0x47
ACTION_GET_MEMBER = 0x4E
ACTION_CALL_METHOD = 0x52
ACTION_PUSH = 0x96

# Tag codes
TAG_END = 0
TAG_SHOW_FRAME = 1
TAG_SET_BACKGROUND_COLOR = 9
TAG_DO_ACTION = 12
TAG_FILE_ATTRIBUTES = 69

STAGE_WIDTH, STAGE_HEIGHT = 240, 120


def action(code, payload=b""):
    if code < 0x80:
        return bytes([code])
    return bytes([code]) + struct.pack("<H", len(payload)) + payload


def push(*values):
    payload = b""
    for value in values:
        if isinstance(value, str):
            payload += b"\x00" + value.encode("utf-8") + b"\x00"
        elif isinstance(value, int):
            payload += b"\x07" + struct.pack("<i", value)
        else:
            raise TypeError(value)
    return action(ACTION_PUSH, payload)


def get_variable(name):
    return push(name) + action(ACTION_GET_VARIABLE)


def external_interface():
    return (get_variable("flash") + push("external") + action(ACTION_GET_MEMBER)
            + push("ExternalInterface") + action(ACTION_GET_MEMBER))


def ei_call(name, args_code):
    """ExternalInterface.call(name, qovFormId, ARGS) with ARGS left on the stack by args_code;
    the answer is left on the stack."""
    return (args_code + get_variable("qovFormId") + push(name) + push(3)
            + external_interface() + push("call") + action(ACTION_CALL_METHOD))


def report(text_code):
    """report(TEXT) with TEXT left on the stack by text_code."""
    argument = (push("<{vard}>&quot;") + text_code + push(1) + push("escape")
                + action(ACTION_CALL_FUNCTION) + action(ACTION_ADD2)
                + push("&quot;") + action(ACTION_ADD2))
    return ei_call("qov.Extensions.PlayerTest.report", argument) + action(ACTION_POP)


def calls(path):
    rows = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            rows.append((fields[1], fields[2] if len(fields) > 2 else ""))
    return rows


def program(rows):
    code = report(push("vars ") + get_variable("qovFormId") + action(ACTION_ADD2)
                  + push(" ") + action(ACTION_ADD2) + get_variable("qovFormName")
                  + action(ACTION_ADD2))
    for index, (name, args) in enumerate(rows):
        code += push("answer") + ei_call(name, push(args)) + action(ACTION_SET_VARIABLE)
        code += report(push("%d " % index) + get_variable("answer") + action(ACTION_ADD2))
    code += report(push("done"))
    return code + action(ACTION_END)


def tag(code, payload):
    if len(payload) < 0x3F:
        return struct.pack("<H", code << 6 | len(payload)) + payload
    return struct.pack("<HI", code << 6 | 0x3F, len(payload)) + payload


def rect(width, height):
    bits = 16
    fields = [0, width * 20, 0, height * 20]
    value = bits
    for field in fields:
        value = value << bits | (field & ((1 << bits) - 1))
    total = 5 + 4 * bits
    value <<= (8 - total % 8) % 8
    return value.to_bytes((total + 7) // 8, "big")


def movie(rows):
    body = rect(STAGE_WIDTH, STAGE_HEIGHT) + struct.pack("<HH", 30 << 8, 1)
    body += tag(TAG_FILE_ATTRIBUTES, struct.pack("<I", 0))
    body += tag(TAG_SET_BACKGROUND_COLOR, bytes([0xFF, 0xFF, 0xFF]))
    body += tag(TAG_DO_ACTION, program(rows))
    body += tag(TAG_SHOW_FRAME, b"") + tag(TAG_END, b"")
    return b"FWS" + bytes([8]) + struct.pack("<I", 8 + len(body)) + body


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2], "wb") as out:
        out.write(movie(calls(sys.argv[1])))


if __name__ == "__main__":
    main()
