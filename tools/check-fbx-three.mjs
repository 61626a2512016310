// Loads an FBX file with the FBX loader of three.js, as web viewers and
// engines built on it do, and optionally poses its animations against the
// positions another reader gives.
//
//   node tools/check-fbx-three.mjs --three DIR FILE.fbx [--poses POSES.txt] [--tolerance RATIO]
//
// DIR holds node_modules/three (tools/ensure-three.sh installs it). Prints
// "three: ..." summary lines and each loader warning as "THREE-WARN: ...".
// --poses takes the lines of tools/pose-assimp.cpp ("<animation> <frame>
// <node> x y z"): every animation is played at those frames (30 per second)
// and each node's world position must lie within RATIO (default 1e-4) of
// the posed skeleton's size of the given one. Exit 0 when the file loads
// (and every pose matches), 1 otherwise.

import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const kFramesPerSecond = 30;

function parseArguments(argv) {
  const options = { three: null, file: null, poses: null, tolerance: 1e-4 };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--three') options.three = argv[++i];
    else if (argv[i] === '--poses') options.poses = argv[++i];
    else if (argv[i] === '--tolerance') options.tolerance = Number(argv[++i]);
    else if (!options.file) options.file = argv[i];
    else return null;
  }
  return options.three && options.file && Number.isFinite(options.tolerance) ? options : null;
}

// The loader fetches texture images through DOM image elements. No image
// is needed here: an element that never loads stands in for them.
globalThis.document ??= {
  createElementNS: () => ({ addEventListener() {}, removeEventListener() {}, style: {} }),
};

function load(file, warnings) {
  const bytes = fs.readFileSync(file);
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const warn = console.warn;
  console.warn = (...parts) => warnings.push(parts.map(String).join(' '));
  try {
    return new FBXLoader().parse(buffer, path.dirname(file) + '/');
  } finally {
    console.warn = warn;
  }
}

// animation -> frame -> [node, position]
function readPoses(file) {
  const poses = new Map();
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (!line) continue;
    const [animation, frame, node, x, y, z] = line.split('\t');
    if (!poses.has(animation)) poses.set(animation, new Map());
    const frames = poses.get(animation);
    if (!frames.has(Number(frame))) frames.set(Number(frame), []);
    frames.get(Number(frame)).push([node, new Vector3(Number(x), Number(y), Number(z))]);
  }
  return poses;
}

// The size of the posed skeleton: the largest side of the box around the
// given positions of one frame, over the frames; 1 when every frame's
// positions lie on one point, so that distances count as they are.
function extent(frames) {
  let size = 0;
  for (const nodes of frames.values()) {
    const low = new Vector3(Infinity, Infinity, Infinity);
    const high = new Vector3(-Infinity, -Infinity, -Infinity);
    for (const [, p] of nodes) { low.min(p); high.max(p); }
    size = Math.max(size, high.x - low.x, high.y - low.y, high.z - low.z);
  }
  return size > 0 ? size : 1;
}

// Largest distance between the given positions and the loaded scene posed
// by each animation at the given frames; failures are pushed to `failures`.
function comparePoses(root, poses, tolerance, failures) {
  let worst = 0;
  let compared = 0;
  for (const [name, frames] of poses) {
    const clip = root.animations.find((c) => c.name === name);
    if (!clip) { failures.push(`no animation "${name}"`); continue; }
    const mixer = new AnimationMixer(root);
    // Held at its last key past the end, as the other reader does, rather than looped.
    const action = mixer.clipAction(clip);
    action.setLoop(LoopOnce, 1);
    action.clampWhenFinished = true;
    action.play();
    const size = extent(frames);
    let clipWorst = 0;
    let where = '';
    for (const [frame, nodes] of frames) {
      mixer.setTime(frame / kFramesPerSecond);
      root.updateMatrixWorld(true);
      for (const [node, expected] of nodes) {
        const object = root.getObjectByName(PropertyBinding.sanitizeNodeName(node));
        if (!object) { failures.push(`no node "${node}"`); continue; }
        const distance = object.getWorldPosition(new Vector3()).distanceTo(expected);
        ++compared;
        if (distance > clipWorst) { clipWorst = distance; where = `${node} at frame ${frame}`; }
      }
    }
    mixer.stopAllAction();
    mixer.uncacheRoot(root);
    const ratio = clipWorst / size;
    console.log(`three: pose "${name}" worst=${clipWorst.toPrecision(4)} (${ratio.toPrecision(3)} of ${size.toPrecision(4)})` +
      (where ? ` at ${where}` : ''));
    if (ratio > tolerance) failures.push(`animation "${name}" is off by ${ratio.toPrecision(3)} of the skeleton's size at ${where}`);
    worst = Math.max(worst, ratio);
  }
  console.log(`three: poses compared=${compared} worst_ratio=${worst.toPrecision(3)}`);
}

const options = parseArguments(process.argv.slice(2));
if (!options) {
  console.error('usage: node check-fbx-three.mjs --three DIR FILE.fbx [--poses POSES.txt] [--tolerance RATIO]');
  process.exit(2);
}
// The package's own module files, so that the loader's imports of 'three'
// resolve to the same module as ours.
const threeModule = (file) => import(pathToFileURL(path.join(options.three, 'node_modules', 'three', file)).href);
const { AnimationMixer, LoopOnce, PropertyBinding, Vector3 } = await threeModule('build/three.module.js');
const { FBXLoader } = await threeModule('examples/jsm/loaders/FBXLoader.js');

const warnings = [];
let root;
try {
  root = load(options.file, warnings);
} catch (error) {
  console.log(`THREE-ERROR: ${error && error.message ? error.message : error}`);
  process.exit(1);
}
let meshes = 0;
let bones = 0;
root.traverse((object) => {
  if (object.isMesh) ++meshes;
  if (object.isBone) ++bones;
});
for (const clip of root.animations)
  console.log(`three: animation "${clip.name}" duration=${clip.duration.toFixed(3)}s tracks=${clip.tracks.length}`);
for (const warning of warnings) console.log(`THREE-WARN: ${warning}`);
console.log(`three: summary meshes=${meshes} bones=${bones} animations=${root.animations.length} warnings=${warnings.length}`);

const failures = [];
if (options.poses) comparePoses(root, readPoses(options.poses), options.tolerance, failures);
for (const failure of failures) console.log(`THREE-FAILED: ${failure}`);
process.exit(failures.length ? 1 : 0);
