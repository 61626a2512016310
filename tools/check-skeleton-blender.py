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
import sys

import bpy
from mathutils import Vector

WEIGHT_TOLERANCE = 1e-4
DISTANCE_RATIO = 1e-3

args = sys.argv[sys.argv.index("--") + 1:]
path = args[0]
tree_out = args[args.index("--tree") + 1] if "--tree" in args else None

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
for failure in failures:
    print("FAILED:", failure)
if failures:
    sys.exit(1)
print("PASSED:", path)
