"""An independent reader of the side-file container (.model.bytes,
.extra.bytes, .anim.bytes), written from the layout alone.

Every count is checked against the file size before it is used; any
inconsistency raises ContainerError. Run as a script to dump a file:

    python3 sidefile.py file.model.bytes
"""

import json
import struct
import sys

HEADER_WORDS = 16
CHUNK_ROW = 36


class ContainerError(Exception):
    pass


class Record:
    def __init__(self, ints, floats, bytes_, list_ints, list_floats, list_bytes):
        self.ints = ints  # the record's own ints, after the three list counts
        self.floats = floats
        self.bytes = bytes_
        self.list_ints = list_ints
        self.list_floats = list_floats
        self.list_bytes = list_bytes

    def as_dict(self):
        return {"ints": self.ints, "floats": self.floats, "bytes": self.bytes,
                "listInts": self.list_ints, "listFloats": self.list_floats, "listBytes": self.list_bytes}


class Chunk:
    def __init__(self, tag, records, row):
        self.tag = tag
        self.records = records
        self.row = row


class SideFile:
    def __init__(self, data):
        self.size = len(data)
        if len(data) < HEADER_WORDS * 4:
            raise ContainerError("file of %d bytes is shorter than the header" % len(data))
        words = struct.unpack_from("<16I", data, 0)
        self.magic = data[0:4].decode("ascii")
        (_, n_hi, n_hf, n_hb, base_i, base_f, base_b, n_chunks, n_ri, n_rf, n_rb,
         n_li, n_lf, n_lb, n_str, n_strbytes) = words
        expected = (HEADER_WORDS * 4 + CHUNK_ROW * n_chunks
                    + 4 * (n_hi + n_ri + n_li + n_str + n_hf + n_rf + n_lf)
                    + n_hb + n_rb + n_lb + n_strbytes)
        if expected != len(data):
            raise ContainerError("counts give %d bytes, the file has %d" % (expected, len(data)))

        pos = HEADER_WORDS * 4
        rows = []
        for _ in range(n_chunks):
            rows.append(struct.unpack_from("<9I", data, pos))
            pos += CHUNK_ROW

        def take(fmt, count):
            nonlocal pos
            values = list(struct.unpack_from("<%d%s" % (count, fmt), data, pos))
            pos += struct.calcsize(fmt) * count
            return values

        self.header_ints = take("i", n_hi)
        record_ints = take("i", n_ri)
        list_ints = take("i", n_li)
        string_lengths = take("I", n_str)
        self.header_floats = take("f", n_hf)
        record_floats = take("f", n_rf)
        list_floats = take("f", n_lf)
        self.header_bytes = take("B", n_hb)
        record_bytes = take("B", n_rb)
        list_bytes = take("B", n_lb)
        string_bytes = data[pos:pos + n_strbytes]
        pos += n_strbytes
        assert pos == len(data)

        if sum(string_lengths) + n_str != n_strbytes:
            raise ContainerError("string lengths do not add up to the string bytes")
        self.strings = []
        cursor = 0
        for length in string_lengths:
            text = string_bytes[cursor:cursor + length]
            if string_bytes[cursor + length] != 0:
                raise ContainerError("string %d is not terminated" % len(self.strings))
            self.strings.append(text.decode("utf-8"))
            cursor += length + 1

        self.chunks = []
        at_int, at_float, at_byte = base_i, base_f, base_b
        li, lf, lb = 0, 0, 0
        for row in rows:
            tag_bytes = struct.pack("<I", row[0])
            tag = tag_bytes.decode("ascii")
            (_, reserved, count, per_i, per_f, per_b, first_li, first_lf, first_lb) = row
            if reserved != 0:
                raise ContainerError("chunk %s: reserved word %d" % (tag, reserved))
            if count and per_i < 3:
                raise ContainerError("chunk %s: %d ints per record cannot hold the list counts" % (tag, per_i))
            if (at_int + count * per_i > n_ri or at_float + count * per_f > n_rf
                    or at_byte + count * per_b > n_rb):
                raise ContainerError("chunk %s: records run past the record streams" % tag)
            # The lists of a chunk follow those of the chunk before it.
            if (first_li, first_lf, first_lb) != (li, lf, lb):
                raise ContainerError("chunk %s: first list values %s, expected %s"
                                     % (tag, (first_li, first_lf, first_lb), (li, lf, lb)))
            records = []
            for r in range(count):
                ints = record_ints[at_int:at_int + per_i]
                c_i, c_f, c_b = ints[0], ints[1], ints[2]
                if c_i < 0 or c_f < 0 or c_b < 0 or li + c_i > n_li or lf + c_f > n_lf or lb + c_b > n_lb:
                    raise ContainerError("chunk %s record %d: lists run past the list streams" % (tag, r))
                records.append(Record(ints[3:], record_floats[at_float:at_float + per_f],
                                      record_bytes[at_byte:at_byte + per_b],
                                      list_ints[li:li + c_i], list_floats[lf:lf + c_f], list_bytes[lb:lb + c_b]))
                li += c_i
                lf += c_f
                lb += c_b
                at_int += per_i
                at_float += per_f
                at_byte += per_b
            self.chunks.append(Chunk(tag, records, row))
        if at_int != n_ri or at_float != n_rf or at_byte != n_rb:
            raise ContainerError("record values left over after the last chunk")
        if (li, lf, lb) != (n_li, n_lf, n_lb):
            raise ContainerError("list values left over after the last chunk")

    def chunk(self, tag):
        found = [c for c in self.chunks if c.tag == tag]
        if len(found) != 1:
            raise ContainerError("%d chunks tagged %s" % (len(found), tag))
        return found[0]

    def string(self, index):
        if not 0 <= index < len(self.strings):
            raise ContainerError("string index %d of %d" % (index, len(self.strings)))
        return self.strings[index]

    def as_dict(self):
        return {"magic": self.magic, "headerInts": self.header_ints, "headerFloats": self.header_floats,
                "headerBytes": self.header_bytes, "strings": self.strings,
                "chunks": [{"tag": c.tag, "row": list(c.row), "records": [r.as_dict() for r in c.records]}
                           for c in self.chunks]}


def read(path):
    with open(path, "rb") as f:
        return SideFile(f.read())


if __name__ == "__main__":
    for name in sys.argv[1:]:
        json.dump(read(name).as_dict(), sys.stdout, ensure_ascii=False, indent=1)
        sys.stdout.write("\n")
