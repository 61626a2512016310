"""The container reader against a container built by hand from the layout,
and against every truncation and a few corrupt counts of it."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sidefile  # noqa: E402


def container():
    """Magic "TST1"; header ints [7], floats [0.5]; chunk "AB__" with two
    records (ints per record 4, floats 1) and lists; empty chunk "CD__";
    strings "hi" and ""."""
    header = struct.pack("<4s15I", b"TST1", 1, 1, 0, 0, 0, 0, 2, 8, 2, 0, 3, 1, 0, 2, 4)
    rows = struct.pack("<4s8I", b"AB__", 0, 2, 4, 1, 0, 0, 0, 0)
    rows += struct.pack("<4s8I", b"CD__", 0, 0, 0, 0, 0, 3, 1, 0)
    ints = struct.pack("<14i", 7, 2, 1, 0, 0, 1, 0, 0, 1, 10, 11, 12, 2, 0)
    floats = struct.pack("<4f", 0.5, 1.0, 2.0, 3.0)
    strings = b"hi\0\0"
    return header + rows + ints + floats + strings


class ReaderTest(unittest.TestCase):
    def test_walks_a_container_made_from_the_layout(self):
        f = sidefile.SideFile(container())
        self.assertEqual(f.magic, "TST1")
        self.assertEqual(f.header_ints, [7])
        self.assertEqual(f.header_floats, [0.5])
        self.assertEqual([c.tag for c in f.chunks], ["AB__", "CD__"])
        a = f.chunk("AB__").records
        self.assertEqual([r.ints for r in a], [[0], [1]])
        self.assertEqual([r.floats for r in a], [[1.0], [2.0]])
        self.assertEqual([r.list_ints for r in a], [[10, 11], [12]])
        self.assertEqual([r.list_floats for r in a], [[3.0], []])
        self.assertEqual(f.strings, ["hi", ""])
        self.assertEqual(f.chunk("CD__").records, [])

    def test_every_truncation_and_extension_is_refused(self):
        data = container()
        for n in range(len(data)):
            with self.assertRaises(sidefile.ContainerError, msg="cut at %d" % n):
                sidefile.SideFile(data[:n])
        with self.assertRaises(sidefile.ContainerError):
            sidefile.SideFile(data + b"\0")

    def test_inconsistent_counts_are_refused(self):
        data = bytearray(container())
        cases = {
            "records past the stream": (64 + 8, 3),      # AB__ holds 3 records
            "list count past the lists": (64 + 72 + 4, 9),
            "empty chunk's first list": (64 + 36 + 24, 2),
            "string length": (64 + 72 + 48, 3),
            "reserved word": (64 + 4, 1),
        }
        for label, (offset, value) in cases.items():
            bad = bytearray(data)
            struct.pack_into("<I", bad, offset, value)
            with self.assertRaises(sidefile.ContainerError, msg=label):
                sidefile.SideFile(bytes(bad))


if __name__ == "__main__":
    unittest.main()
