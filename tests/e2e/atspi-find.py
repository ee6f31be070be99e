#!/usr/bin/python3
# Finds an accessible object whose name holds TEXT in the desktop's AT-SPI tree, as a screen
# reader would: prints its role and exits 0, or exits 1 when none showed within SECONDS.
#   atspi-find.py TEXT [SECONDS]
import sys
import time

import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

wanted = sys.argv[1]
limit = float(sys.argv[2]) if len(sys.argv) > 2 else 60

def walk(node, depth=0):
    if node is None or depth > 60:
        return None
    try:
        name = node.get_name() or ''
        role = node.get_role_name()
    except Exception:
        return None
    if wanted in name:
        return role
    try:
        count = node.get_child_count()
    except Exception:
        return None
    for i in range(count):
        try:
            found = walk(node.get_child_at_index(i), depth + 1)
        except Exception:
            found = None
        if found:
            return found
    return None

deadline = time.time() + limit
while time.time() < deadline:
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        found = walk(app)
        if found:
            print(found)
            sys.exit(0)
    time.sleep(0.5)
sys.exit(1)
