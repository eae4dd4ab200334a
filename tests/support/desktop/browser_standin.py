#!/usr/bin/env python3
"""A stand-in default browser: records each URL it is asked to open and, in "follow" mode,
fetches it the way a browser would, following redirects (to the loopback sign-in listener).

  browser_standin.py LOG record|follow URL
"""

import json
import sys
import urllib.request

log, mode, url = sys.argv[1], sys.argv[2], sys.argv[3]
with open(log, "a") as f:
    f.write(json.dumps({"url": url}) + "\n")
if mode == "follow":
    try:
        with urllib.request.urlopen(url, timeout=10) as response:
            response.read()
    except Exception as error:  # the page is only fetched; a failure is recorded, not raised
        with open(log + ".errors", "a") as f:
            f.write("%s: %s\n" % (url, error))
