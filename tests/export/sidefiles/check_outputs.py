"""Converts a real model with the velmora executable, twice, and checks the
model description and the side files of the run:

  check_outputs.py <velmora> <model> <work folder> <expected counts as JSON>

- the three files are byte-identical from run to run;
- the XML parses with a strict parser (expat), starts with a byte-order
  mark and ends every line with CR LF;
- the side files walk with every count consistent with the file size;
- the counts of bones, materials, morphs, IK chains, rigid bodies and
  joints agree with the expected ones and between the files;
- for PMX models, the first and last vertex records and the materials agree
  with the model file read on its own;
- every bone's skeletonName is the name of its node in the FBX of the run;
- with "asciiNames" (a run with the analysis library): every object name in
  the FBX is printable ASCII, the FBX materials and blend-shape channels carry
  the XML's export names, and bones, materials and morphs whose model names
  differ keep different export names.

"conf" in the expected JSON names a -conf file for both runs.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pmxfile  # noqa: E402
import sidefile  # noqa: E402

GENERATED_FLAGS = 0x08000000 | 0x80000000  # any generated bone sets one of them

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED: " + message)


def run(velmora, model, folder, motion=None, conf=None, library=False):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    out = os.path.join(folder, "model.pmx")
    command = [velmora, model, "-o", out]
    if conf:
        command += ["-conf", conf]
    if motion:
        # .anim.bytes goes beside the motion: a copy in the work folder.
        os.makedirs(os.path.join(folder, "motion"))
        copy = os.path.join(folder, "motion", os.path.basename(motion))
        shutil.copyfile(motion, copy)
        command.append(copy)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    log = result.stdout.decode("utf-8", "replace")
    if result.returncode != 0:
        print(log)
    check(result.returncode == 0, "exit code %d" % result.returncode)
    lines = ["Export model.xml.", "Export model.bytes.", "End of export."]
    if library:
        lines.append("LoadLibraryW(mecab.dll) Succeeded.")
    for line in lines:
        check(line in log.splitlines(), "log line %r" % line)
    if motion:
        check("Export anim.bytes." in log.splitlines(), "log line 'Export anim.bytes.'")
    files = {ext: os.path.join(folder, "model" + ext) for ext in (".xml", ".model.bytes", ".extra.bytes", ".fbx")}
    if motion:
        stem = os.path.splitext(os.path.basename(motion))[0]
        files[".anim.bytes"] = os.path.join(folder, "motion", stem + ".anim.bytes")
    return files


def sjis_name(field):
    """A name field up to its NUL; a character cut in half at the end of a
    full field is dropped."""
    raw = field.split(b"\0")[0]
    try:
        return raw.decode("cp932")
    except UnicodeDecodeError:
        return raw[:-1].decode("cp932", "replace")


def vmd_morph_keys(path):
    """The morph keys of a VMD file, grouped by their 15-byte name field in
    order of first appearance: [(name, [(frame, weight bits)...])]."""
    data = read(path)
    pos = 30 + 20
    bones = struct.unpack_from("<I", data, pos)[0]
    last_frame = 0
    for i in range(bones):
        last_frame = max(last_frame, struct.unpack_from("<I", data, pos + 4 + i * 111 + 15)[0])
    pos += 4 + bones * 111
    count = struct.unpack_from("<I", data, pos)[0]
    pos += 4
    groups = {}
    order = []
    for i in range(count):
        field = data[pos + i * 23:pos + i * 23 + 15]
        frame, bits = struct.unpack_from("<II", data, pos + i * 23 + 15)
        last_frame = max(last_frame, frame)
        if field not in groups:
            groups[field] = []
            order.append(field)
        groups[field].append((frame, bits))
    named = [(sjis_name(f), groups[f]) for f in order]
    return named, last_frame


def read(path):
    with open(path, "rb") as f:
        return f.read()


def texts(element, tag):
    return [(e.text or "") for e in element.iter(tag)]


def check_anim(path, motion):
    anim = sidefile.read(path)
    morphs, last_frame = vmd_morph_keys(motion)
    check(anim.magic == "ANM1", "anim magic")
    check(anim.header_ints[0] == 0 and anim.header_ints[2] == last_frame,
          "anim header %s, last frame %d" % (anim.header_ints, last_frame))
    check(len(morphs) > 0, "the motion has morph keys")
    records = anim.chunk("MRPH").records if morphs else []
    check(len(records) == len(morphs), "%d morph records for %d morph motions" % (len(records), len(morphs)))
    for (name, keys), r in zip(morphs, records):
        check(anim.string(r.ints[1]) == name, "morph name %r vs %r" % (anim.string(r.ints[1]), name))
        check(r.ints[2] == len(keys) == len(r.list_ints) == len(r.list_floats), "key count of %s" % name)
        check(r.list_ints == sorted(r.list_ints), "keys of %s sorted by frame" % name)
        written = sorted(zip(r.list_ints, (struct.unpack("<I", struct.pack("<f", w))[0] for w in r.list_floats)))
        check(written == sorted(keys), "keys of %s" % name)


def check_ascii_names(fbx, root):
    """The export names of a run whose names went through the analysis
    library, in the ASCII FBX and the XML."""
    objects = re.findall(r'^\t\w+: \d+, "(\w+)::(.*?)", "(\w*)" \{', fbx, re.M)
    check(len(objects) > 0, "no objects in the FBX")
    wide = sorted({name for _, name, _ in objects if not re.fullmatch(r"[\x20-\x7e]*", name)})
    check(not wide, "object names that are not printable ASCII: %s" % wide[:5])

    def named(kind, subtype=None):
        return [name for k, name, sub in objects if k == kind and (subtype is None or sub == subtype)]

    materials = list(root.find("materialList"))
    morphs = list(root.find("morphList"))
    check(sorted(named("Material")) == sorted(m.findtext("materialName") for m in materials),
          "FBX materials against the XML's materialName")
    channels = set(named("SubDeformer", "BlendShapeChannel"))
    check(len(channels) > 0, "no blend-shape channels")
    shapes = {m.findtext("blendShapeName") for m in morphs if m.findtext("blendShapeName")}
    check(channels <= shapes, "blend-shape channels that are no morph's blendShapeName: %s"
          % sorted(channels - shapes)[:5])

    # Names that differ in the model still differ when exported; the bones'
    # node names without their number and "!".
    bones = root.find("boneList").findall("Bone")
    groups = (
        ("bone", [(b.findtext("nameJp"), re.sub(r"^\d+\.!?", "", b.findtext("skeletonName"))) for b in bones]),
        ("material", [(m.findtext("nameJp"), m.findtext("translatedName")) for m in materials]),
        ("morph", [(m.findtext("nameJp"), m.findtext("translatedName")) for m in morphs]),
    )
    for kind, pairs in groups:
        sources = {}
        for name, exported in pairs:
            sources.setdefault(exported or "", set()).add(name or "")
        merged = {e: sorted(n) for e, n in sources.items() if len(n) > 1}
        check(not merged, "%s names that became one export name: %s" % (kind, list(merged.items())[:3]))


def main():
    velmora, model, work, expected = sys.argv[1], sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
    motion = expected.get("motion")
    conf = expected.get("conf")
    library = expected.get("asciiNames", False)
    first = run(velmora, model, os.path.join(work, "run1"), motion, conf, library)
    second = run(velmora, model, os.path.join(work, "run2"), motion, conf, library)
    for ext in (".xml", ".model.bytes", ".extra.bytes", ".anim.bytes"):
        if ext in first:
            check(read(first[ext]) == read(second[ext]), "%s differs between two runs" % ext)
    if motion:
        check_anim(first[".anim.bytes"], motion)

    raw = read(first[".xml"])
    check(raw.startswith(b"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"), "XML start")
    check(raw.endswith(b"</MMDModel>\r\n"), "XML end")
    check(b"\n" not in raw.replace(b"\r\n", b""), "a line end without CR")
    root = ET.fromstring(raw)  # expat: any ill-formed byte fails here
    check(root.tag == "MMDModel", "root element")

    bones = root.find("boneList").findall("Bone")
    file_bones = [b for b in bones if int(b.find("additionalFlags").text) & GENERATED_FLAGS == 0]
    counts = {
        "bones": len(file_bones),
        "materials": len(root.find("materialList")),
        "morphs": len(root.find("morphList")),
        "iks": len(root.find("ikList")),
        "rigidBodies": len(root.find("rigidBodyList")),
        "joints": len(root.find("jointList")),
    }
    if "morphs" in expected:
        expected["counts"]["morphs"] = expected["morphs"]
    for key, value in expected["counts"].items():
        check(counts[key] == value, "%s: %d in the XML, expected %d" % (key, counts[key], value))

    by_name = {b.find("nameJp").text: b for b in file_bones}
    for name, human in expected.get("humanTypes", {}).items():
        bone = by_name.get(name)
        check(bone is not None and bone.findtext("humanType") == human,
              "humanType of %s: %r" % (name, bone.findtext("humanType") if bone is not None else None))

    mdl = sidefile.read(first[".model.bytes"])
    ext = sidefile.read(first[".extra.bytes"])
    check(mdl.magic == "MDL1" and ext.magic == "EXT1", "magics")
    check([c.tag for c in mdl.chunks] == ["MATR", "BONE", "IK__", "MRPH", "DISP", "RGBD", "JOIN"], "chunk order")
    file_type = 2 if model.endswith(".pmx") else 1
    vertex_count = int(root.find("globalSettings").findtext("numVertex"))
    check(mdl.header_ints[0] == file_type and mdl.header_ints[3] == vertex_count, "model header")
    check(ext.header_ints[3] == vertex_count and len(ext.chunk("VTX_").records) == vertex_count,
          "vertex records")
    check(len(mdl.chunk("MATR").records) == counts["materials"], "MATR records")
    check(len(mdl.chunk("BONE").records) == len(bones), "BONE records")
    check(len(mdl.chunk("IK__").records) == counts["iks"], "IK__ records")
    check(len(mdl.chunk("RGBD").records) == counts["rigidBodies"], "RGBD records")
    check(len(mdl.chunk("JOIN").records) == counts["joints"], "JOIN records")
    check(len(mdl.chunk("MRPH").records) == expected["morphRecords"], "MRPH records: %d"
          % len(mdl.chunk("MRPH").records))
    # The same names in the same order in both files.
    check([mdl.string(r.ints[1]) for r in mdl.chunk("BONE").records] == texts(root.find("boneList"), "nameJp"),
          "bone names of the two files")
    # A PMD base skin that equals the model has no record.
    xml_morphs = list(root.find("morphList"))
    if len(mdl.chunk("MRPH").records) == len(xml_morphs) - 1:
        xml_morphs = [m for m in xml_morphs if m.findtext("isMorphBaseVertex") == "0"]
    check([mdl.string(r.ints[6]) for r in mdl.chunk("MRPH").records]
          == [m.findtext("translatedName") or "" for m in xml_morphs], "morph export names of the two files")

    if file_type == 2:
        pmx = pmxfile.PmxFile(model)
        check(len(pmx.vertices) == vertex_count, "vertex count against the PMX file")
        records = ext.chunk("VTX_").records
        for index in (0, len(pmx.vertices) - 1):
            v, r = pmx.vertices[index], records[index]
            check(tuple(r.floats[0:3]) == v["position"], "vertex %d position %s vs %s"
                  % (index, r.floats[0:3], v["position"]))
            check(tuple(r.floats[3:6]) == v["normal"], "vertex %d normal" % index)
            check(tuple(r.floats[6:8]) == v["uv"], "vertex %d uv" % index)
            check(r.floats[8] == v["edge"], "vertex %d edge scale" % index)
            check(r.bytes == [v["kind"]], "vertex %d deform kind" % index)
            check(r.list_ints == v["bones"], "vertex %d bones %s vs %s" % (index, r.list_ints, v["bones"]))
            check(r.list_floats[:len(v["weights"])] == v["weights"], "vertex %d weights" % index)
        for m, r in zip(pmx.materials, mdl.chunk("MATR").records):
            check(mdl.string(r.ints[1]) == m["name"], "material name %s" % m["name"])
            check(tuple(r.floats[0:4]) == m["diffuse"], "material %s diffuse" % m["name"])
            check(r.ints[10] == m["indexCount"], "material %s index count" % m["name"])

    # Node names of the ASCII FBX: every bone with a parent node is a node
    # under its skeletonName, and every skeleton node is one of the bones.
    fbx = read(first[".fbx"]).decode("utf-8", "replace")
    nodes = set(re.findall(r'Model: \d+, "Model::(.*?)", "(?:LimbNode|Root|Null)"', fbx))
    names = [b.findtext("skeletonName") for b in bones]
    placed = [b.findtext("skeletonName") for b in bones if int(b.findtext("parentBoneID")) >= 0]
    check(len(placed) > 0, "no bone has a parent node")
    missing = [n for n in placed if n not in nodes]
    check(not missing, "bones without a node of their name: %s" % missing[:5])
    stray = [n for n in nodes if n not in names and n != expected.get("meshNode")]
    check(len(stray) <= expected.get("otherNodes", 0), "nodes that are no bone: %s" % stray[:5])

    if expected.get("asciiNames"):
        check_ascii_names(fbx, root)

    if failures:
        print("%d failures" % len(failures))
        return 1
    print("PASSED: %s" % model)
    return 0


if __name__ == "__main__":
    sys.exit(main())
