# Reads the results list as a screen reader gets it through AT-SPI: presses "Start Scan", opens
# the first group and prints, as JSON, the roles, names and expanded states it finds.
import json
import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402


def app_named(part, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and part in (app.get_name() or '').lower():
                return app
        time.sleep(0.2)
    raise SystemExit(f'no application named like {part!r} on the accessibility bus')


def nodes(node):
    if node is None:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from nodes(node.get_child_at_index(i))


def first(root, role, name=None, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        for node in nodes(root):
            if node.get_role_name() == role and (name is None or node.get_name() == name):
                return node
        time.sleep(0.2)
    return None


def item(node):
    states = node.get_state_set()
    return {
        'role': node.get_role_name(),
        'name': node.get_name() or '',
        'expandable': states.contains(Atspi.StateType.EXPANDABLE),
        'expanded': states.contains(Atspi.StateType.EXPANDED),
    }


app = app_named(sys.argv[1])
start = first(app, 'push button', 'Start Scan')
start.get_action_iface().do_action(0)
tree = first(app, 'tree', timeout=30)
out = {'tree': tree.get_name() if tree else None, 'groups': [], 'opened': None}
if tree is not None:
    groups = [n for n in nodes(tree) if n.get_role_name() == 'tree item']
    out['groups'] = [item(n) for n in groups]
    header = next((n for n in nodes(groups[0]) if n.get_role_name() == 'push button'), None)
    header.get_action_iface().do_action(0)
    time.sleep(1)
    opened = groups[0]
    out['opened'] = item(opened) | {'files': [item(n) for n in nodes(opened) if n is not opened and n.get_role_name() == 'tree item']}
print(json.dumps(out))
