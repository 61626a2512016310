# Checks the materials and images of an FBX file as Blender imports them.
#
#   blender -b --factory-startup --python-exit-code 1 \
#       --python tools/check-blender-materials.py -- FILE.fbx [--transparent TEXT]...
#
# Fails (exit 1) when the import does not finish, when no material uses an
# image, when an image a material uses has no pixels (a texture path that
# does not lead to its file), or when a material whose name contains a
# --transparent TEXT is missing or comes out opaque (its shader's alpha is
# 1). Images no material uses (MMD's shared toon textures) are not checked.
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path = args[0]
transparent = [args[i + 1] for i in range(len(args) - 1) if args[i] == "--transparent"]

bpy.ops.wm.read_factory_settings(use_empty=True)
if "FINISHED" not in bpy.ops.import_scene.fbx(filepath=path):
    print("FAILED: import")
    sys.exit(1)

failures = []
images = {node.image for material in bpy.data.materials if material.node_tree
          for node in material.node_tree.nodes if node.type == "TEX_IMAGE" and node.image}
if not images:
    failures.append("no image")
for image in sorted(images, key=lambda i: i.name):
    width, height = image.size
    print("image %s %s %dx%d" % (image.name, image.filepath, width, height))
    if width == 0 or height == 0:
        failures.append("image without data: %s" % image.filepath)


def alpha_of(material):
    for node in material.node_tree.nodes if material.node_tree else []:
        if node.type == "BSDF_PRINCIPLED":
            return node.inputs["Alpha"].default_value
    return None


for text in transparent:
    found = [m for m in bpy.data.materials if text in m.name]
    if not found:
        failures.append("no material named *%s*" % text)
    for material in found:
        alpha = alpha_of(material)
        print("material %r alpha=%s" % (material.name, alpha))
        if alpha is None or alpha >= 1.0:
            failures.append("opaque material %r" % material.name)

for failure in failures:
    print("FAILED:", failure)
if failures:
    sys.exit(1)
print("PASSED:", path)
