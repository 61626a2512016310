# Checks the skeleton and skin of an FBX file as Blender imports it.
#
#   blender -b --factory-startup --python-exit-code 1 \
#       --python tools/check-skeleton-blender.py -- FILE.fbx [--tree OUT.txt]
#
# Prints one line per check and fails (exit 1) when:
#   - the file does not hold exactly one armature;
#   - a mesh vertex has no bone weight, or its bone weights do not sum to 1
#     (within 1e-4);
#   - the skinned meshes, evaluated in the pose the file's node transforms
#     give, move away from the unskinned meshes by 1e-3 of the model's
#     height or more: the nodes' global transforms and the clusters' bind
#     matrices disagree.
# --tree writes "bone<TAB>parent" lines (parent "-" for a top bone) for
# comparing two skeletons.
# --heads FILE compares posed bone heads with the ones the converter
# recorded (tests/motion/samples/WriteBakeSample.cpp writes FILE): "rest
# <bone> x y z" lines give the rest heads in the file's units and axes, from
# which the map into Blender's scene is fitted; "<stack> <frame> <bone> x y z"
# lines give the heads at a frame of a stack. Fails when the fit or a posed
# head is off by 1e-4 of the model's height or more, or a stack has no action.
# The skin check runs in the rest pose, so animated files pass it too.
import sys

import bpy
from mathutils import Matrix, Vector

WEIGHT_TOLERANCE = 1e-4
DISTANCE_RATIO = 1e-3

args = sys.argv[sys.argv.index("--") + 1:]
path = args[0]
tree_out = args[args.index("--tree") + 1] if "--tree" in args else None
heads_in = args[args.index("--heads") + 1] if "--heads" in args else None
HEAD_RATIO = 1e-4

bpy.ops.wm.read_factory_settings(use_empty=True)
if "FINISHED" not in bpy.ops.import_scene.fbx(filepath=path):
    print("FAILED: import")
    sys.exit(1)

failures = []
armatures = [ob for ob in bpy.data.objects if ob.type == "ARMATURE"]
print("armatures=%d" % len(armatures))
if len(armatures) != 1:
    failures.append("expected one armature")
    bones = {}
else:
    bones = {b.name: (b.parent.name if b.parent else "-") for b in armatures[0].data.bones}
    print("bones=%d" % len(bones))
    if tree_out:
        with open(tree_out, "w", encoding="utf-8") as out:
            for name in sorted(bones):
                out.write("%s\t%s\n" % (name, bones[name]))

for armature in armatures:
    armature.data.pose_position = "REST"
meshes = [ob for ob in bpy.data.objects if ob.type == "MESH"]
depsgraph = bpy.context.evaluated_depsgraph_get()
lowest, highest = float("inf"), float("-inf")
unweighted = 0
worst_sum = 0.0
worst_distance = 0.0
for ob in meshes:
    names = {g.index: g.name for g in ob.vertex_groups}
    for v in ob.data.vertices:
        total = sum(g.weight for g in v.groups if names.get(g.group) in bones)
        if total == 0.0:
            unweighted += 1
        else:
            worst_sum = max(worst_sum, abs(total - 1.0))
    rest = [ob.matrix_world @ v.co for v in ob.data.vertices]
    for p in rest:
        lowest, highest = min(lowest, p.z), max(highest, p.z)
    evaluated = ob.evaluated_get(depsgraph)
    posed = evaluated.to_mesh()
    if len(posed.vertices) != len(rest):
        failures.append("%s: evaluated mesh has another vertex count" % ob.name)
    else:
        world = evaluated.matrix_world
        for v, p in zip(posed.vertices, rest):
            worst_distance = max(worst_distance, (world @ v.co - p).length)
    evaluated.to_mesh_clear()

height = highest - lowest if meshes else 0.0
print("meshes=%d height=%.6g" % (len(meshes), height))
print("unweighted_vertices=%d" % unweighted)
print("largest_weight_sum_error=%.3g" % worst_sum)
print("largest_skin_distance=%.3g (%.3g of the height)" % (worst_distance, worst_distance / height if height else 0))
if unweighted:
    failures.append("vertices without weights")
if worst_sum > WEIGHT_TOLERANCE:
    failures.append("weights do not sum to 1")
if not height or worst_distance >= DISTANCE_RATIO * height:
    failures.append("skinned mesh leaves the rest shape")


def check_heads(armature, path):
    """Largest head error over the listed frames, in Blender units."""
    rest, posed = {}, {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "rest":
                rest[fields[1]] = [float(v) for v in fields[2:5]]
            else:
                posed.setdefault((fields[0], int(fields[1])), {})[fields[2]] = [float(v) for v in fields[3:6]]
    # Blender's importer connects a child whose head lies on its parent's
    # tail (a parent with one child straight along its own Y axis), and a
    # connected bone ignores its location keys: unconnect them so that
    # Blender poses what the file says.
    connected = [b.name for b in armature.data.bones if b.use_connect]
    if connected:
        print("heads: unconnecting %s" % ", ".join(connected))
        bpy.context.view_layer.objects.active = armature
        bpy.ops.object.mode_set(mode="EDIT")
        for bone in armature.data.edit_bones:
            bone.use_connect = False
        bpy.ops.object.mode_set(mode="OBJECT")
    armature.data.pose_position = "POSE"
    world = armature.matrix_world
    names = [n for n in rest if n in armature.data.bones]
    print("heads: %d rest heads, %d of them bones" % (len(rest), len(names)))
    if len(names) < 4:
        failures.append("too few bones named in %s" % path)
        return
    # The file's axes and units into Blender's: an affine map fitted on the
    # rest heads (least squares), which must then match them.
    source = [rest[n] + [1.0] for n in names]
    target = [world @ armature.data.bones[n].head_local for n in names]
    normal = Matrix([[sum(s[i] * s[j] for s in source) for j in range(4)] for i in range(4)])
    inverse = normal.inverted()
    moments = [[sum(s[i] * t[k] for s, t in zip(source, target)) for k in range(3)] for i in range(4)]
    fit = [[sum(inverse[i][j] * moments[j][k] for j in range(4)) for k in range(3)] for i in range(4)]

    def mapped(point):
        p = list(point) + [1.0]
        return [sum(p[i] * fit[i][k] for i in range(4)) for k in range(3)]

    rest_error = max(max(abs(a - b) for a, b in zip(mapped(s[:3]), t)) for s, t in zip(source, target))
    print("heads: rest fit error %.3g" % rest_error)
    if rest_error >= HEAD_RATIO * height:
        failures.append("rest heads do not fit one map")
    scene = bpy.context.scene
    if armature.animation_data is None:
        armature.animation_data_create()
    for (stack, frame), heads in sorted(posed.items()):
        actions = [a for a in bpy.data.actions if ("|%s|" % stack) in a.name or a.name == stack]
        if len(actions) != 1:
            failures.append("no single action for %s" % stack)
            continue
        armature.animation_data.action = actions[0]
        # Blender puts FBX time 0 at frame 1.
        scene.frame_set(frame + 1)
        worst, worst_bone = 0.0, "-"
        for name, expected in heads.items():
            bone = armature.pose.bones.get(name)
            if bone is None:
                continue
            want = mapped(expected)
            got = world @ bone.head
            error = max(abs(got[i] - want[i]) for i in range(3))
            if error > worst:
                worst, worst_bone = error, name
        print("heads: %s frame %d largest error %.3g (%.3g of the height) at %s"
              % (stack, frame, worst, worst / height if height else 0, worst_bone))
        if not height or worst >= HEAD_RATIO * height:
            failures.append("posed heads of %s at frame %d" % (stack, frame))


if heads_in and len(armatures) == 1:
    check_heads(armatures[0], heads_in)
for failure in failures:
    print("FAILED:", failure)
if failures:
    sys.exit(1)
print("PASSED:", path)
