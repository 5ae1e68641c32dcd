"""A stand-in worker for the tools' engine tests.

It reads the request, keeps a copy as KESLO_TOOL_TEST_DIR/request-<input name>-<n>.json, then
runs the steps in KESLO_TOOL_TEST_DIR/script-<input name>.json (default: done with code 0):
  {"line": obj}          print obj as one JSON line
  {"write": key}         write a small PDF-like file at the request's path: "output",
                         "sidecar" (options.sidecar)
  {"write_parts": n}     write 0001.part ... into the request's "outputDir"
  {"active": seconds}    stay busy; a file "overlap" appears when two workers were busy at once
  {"mapping_plus_one": true}  send the request's mapping with one more entry
  {"done": code, "extra": obj, "msg": text}  the done line, then exit with that code
"""

import glob
import json
import os
import sys
import time

req = json.loads(sys.stdin.buffer.read())
base = os.environ["KESLO_TOOL_TEST_DIR"]
name = os.path.basename(req.get("input") or req["inputs"][0])
n = len(glob.glob(os.path.join(base, "request-%s-*.json" % glob.escape(name)))) + 1
with open(os.path.join(base, "request-%s-%d.json" % (name, n)), "w") as f:
    json.dump(req, f)

script = os.path.join(base, "script-%s.json" % name)
steps = [{"done": 0}]
if os.path.exists(script):
    with open(script) as f:
        steps = json.load(f)


def line(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


for step in steps:
    if "done" in step:
        out = {"t": "done", "code": step["done"]}
        for k in ("extra", "msg"):
            if k in step:
                out[k] = step[k]
        line(out)
        sys.exit(step["done"])
    (key, value), = step.items()
    if key == "line":
        line(value)
    elif key == "write":
        path = req["output"] if value == "output" else req["options"][value]
        with open(path, "w") as f:
            f.write("%PDF-1.4 " + value + "\n")
    elif key == "write_parts":
        for i in range(1, value + 1):
            with open(os.path.join(req["outputDir"], "%04d.part" % i), "w") as f:
                f.write("%PDF-1.4 part " + str(i) + "\n")
    elif key == "active":
        me = os.path.join(base, "active-%d" % os.getpid())
        open(me, "w").close()
        if len(glob.glob(os.path.join(base, "active-*"))) > 1:
            open(os.path.join(base, "overlap"), "w").close()
        time.sleep(value)
        os.remove(me)
    elif key == "mapping_plus_one":
        mapping = req["redact"]["mapping"]
        mapping["entries"].append({"code": "Client_%d" % (len(mapping["entries"]) + 1), "value": name})
        line({"t": "mapping", "mapping": mapping})
