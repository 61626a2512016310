"""Outputs that cannot be written: the run ends with exit code 1, names each
failing file with the reason, leaves no temporary file behind and keeps a
file already there unchanged.

  check_failures.py <velmora> <model> <work folder> [<motion>]

A read-only output folder is a read-only tmpfs when the test runs as root
(root writes through permission bits) and a folder without write permission
otherwise; the full disk is a 16 KiB tmpfs and needs root. Each tmpfs lives
in a private mount namespace (unshare), so nothing is left mounted.
"""

import os
import shutil
import subprocess
import sys

OLD = b"old contents\n"
OUTPUTS = ("model.xml", "model.model.bytes", "model.extra.bytes")


def mount_tmpfs(folder, size):
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", folder], check=True)


def prepare(folder):
    for name in OUTPUTS:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(OLD)


def convert(velmora, model, folder, motions=()):
    result = subprocess.run([velmora, model, "-o", os.path.join(folder, "model.pmx")] + list(motions),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return result.returncode, result.stdout.decode("utf-8", "replace").splitlines()


def verify(label, folder, code, log, reason, must_fail, outputs=OUTPUTS):
    problems = []
    if code != 1:
        problems.append("exit code %d" % code)
    failed = set()
    for name in outputs:
        path = os.path.join(folder, name)
        line = "[Error] Can't write file. %s (%s)" % (path, reason)
        if line in log:
            failed.add(name)
            with open(path, "rb") as f:
                if f.read() != OLD:
                    problems.append("%s changed although its write failed" % name)
    for name in must_fail:
        if name not in failed:
            problems.append("no error line for %s" % name)
    leftovers = [n for n in os.listdir(folder) if n.startswith(".")]
    if leftovers:
        problems.append("temporary files left: %s" % leftovers)
    if problems:
        print("\n".join(log))
        print("FAILED %s: %s" % (label, "; ".join(problems)))
        return False
    print("passed %s: %s failed as expected" % (label, sorted(failed)))
    return True


def read_only_as_root(velmora, model, folder, *_):
    mount_tmpfs(folder, "1m")
    prepare(folder)
    subprocess.run(["mount", "-o", "remount,ro", folder], check=True)
    code, log = convert(velmora, model, folder)
    return verify("read-only folder", folder, code, log, "Read-only file system", OUTPUTS)


def full_disk_as_root(velmora, model, folder, *_):
    mount_tmpfs(folder, "16k")
    prepare(folder)
    code, log = convert(velmora, model, folder)
    return verify("full disk", folder, code, log, "No space left on device", ("model.extra.bytes",))


def read_only_motion_folder_as_root(velmora, model, folder, motion):
    """.anim.bytes goes beside the motion whatever -o says."""
    out = os.path.join(os.path.dirname(folder), "motion-out")
    os.makedirs(out, exist_ok=True)
    mount_tmpfs(folder, "1m")
    copy = os.path.join(folder, "motion.vmd")
    shutil.copyfile(motion, copy)
    with open(os.path.join(folder, "motion.anim.bytes"), "wb") as f:
        f.write(OLD)
    subprocess.run(["mount", "-o", "remount,ro", folder], check=True)
    code, log = convert(velmora, model, out, [copy])
    return verify("read-only motion folder", folder, code, log, "Read-only file system", ("motion.anim.bytes",),
                  ("motion.anim.bytes",))


SCENARIOS = {"read-only": read_only_as_root, "full": full_disk_as_root, "motion": read_only_motion_folder_as_root}


def main():
    if len(sys.argv) >= 6 and sys.argv[1] == "--inside":
        scenario, velmora, model, folder = sys.argv[2:6]
        return 0 if SCENARIOS[scenario](velmora, model, folder, *sys.argv[6:]) else 1

    velmora, model, work = sys.argv[1:4]
    motion = sys.argv[4] if len(sys.argv) > 4 else None
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    ok = True
    if os.geteuid() == 0 and shutil.which("unshare"):
        for scenario in SCENARIOS:
            if scenario == "motion" and not motion:
                continue
            folder = os.path.join(work, scenario)
            os.makedirs(folder)
            result = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable,
                                     os.path.abspath(__file__), "--inside", scenario, velmora, model, folder]
                                    + ([motion] if scenario == "motion" else []))
            ok = ok and result.returncode == 0
    else:
        folder = os.path.join(work, "read-only")
        os.makedirs(folder)
        prepare(folder)
        os.chmod(folder, 0o555)
        try:
            code, log = convert(velmora, model, folder)
            ok = verify("read-only folder", folder, code, log, "Permission denied", OUTPUTS)
        finally:
            os.chmod(folder, 0o755)
        if motion:
            folder = os.path.join(work, "motion")
            out = os.path.join(work, "motion-out")
            os.makedirs(folder)
            os.makedirs(out)
            copy = os.path.join(folder, "motion.vmd")
            shutil.copyfile(motion, copy)
            with open(os.path.join(folder, "motion.anim.bytes"), "wb") as f:
                f.write(OLD)
            os.chmod(folder, 0o555)
            try:
                code, log = convert(velmora, model, out, [copy])
                ok = verify("read-only motion folder", folder, code, log, "Permission denied",
                            ("motion.anim.bytes",), ("motion.anim.bytes",)) and ok
            finally:
                os.chmod(folder, 0o755)
        print("full disk: skipped, a small tmpfs needs root")
    if not ok:
        return 1
    print("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
