
import sys,json
try:
 import pikepdf
 def n(p):
  with pikepdf.open(p) as d:return len(d.pages)
except ImportError:
 import pypdf
 def n(p):return len(pypdf.PdfReader(p).pages)
r=[]
for p in json.loads(sys.stdin.buffer.read()):
 try:r.append(n(p))
 except Exception:r.append(None)
print(json.dumps(r))
