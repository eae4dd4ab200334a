"""Puts the source tree's tests/support, where the private test desktop is, on the import path
of a benchmark run by hand; ctest gives the tests the same folder through PYTHONPATH."""

import os
import sys

SUPPORT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests",
                       "support")
if SUPPORT not in sys.path:
    sys.path.append(SUPPORT)
