#!/usr/bin/python3
# Uses the program as a screen reader's player would, through the desktop's AT-SPI tree alone:
# reads what each window and button says it is, presses minimise, close, Cancel and OK through
# their accessible actions and checks what follows. Prints one line a check ("ok ..." or
# "FAIL ..."), and the windows as a reader meets them ("tree ..."); exits 0 when every check
# held. All through one connection, as Orca has: a press that kept it waiting shows as a
# failure to read the box it opened.
#   atspi-walk.py PROGRAM-NAME
import subprocess
import sys
import time

import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

program = sys.argv[1]
failures = 0


def check(held, what):
    global failures
    print(('ok ' if held else 'FAIL ') + what, flush=True)
    if not held:
        failures += 1
    return held


def wait_for(find, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            found = find()
        except Exception:
            found = None
        if found:
            return found
        time.sleep(0.2)
    return None


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == program:
            return app
    return None


def windows():
    app = application()
    if app is None:
        return []
    return [app.get_child_at_index(i) for i in range(app.get_child_count())]


def states(node):
    return node.get_state_set()


def showing(node):
    return states(node).contains(Atspi.StateType.SHOWING)


def window_named(role, name):
    for window in windows():
        if window.get_role() == role and window.get_name() == name and showing(window):
            return window
    return None


def descendants(node, depth=0):
    """The window's own objects, not the page's: a web document is one object."""
    found = []
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        found.append(child)
        if child.get_role() != Atspi.Role.DOCUMENT_WEB and depth < 20:
            found.extend(descendants(child, depth + 1))
    return found


def extents(node):
    box = node.get_extents(Atspi.CoordType.SCREEN)
    return (box.x, box.y, box.width, box.height)


def describe(node):
    x, y, w, h = extents(node)
    actions = []
    try:
        action = node.get_action_iface()
        if action is not None:
            actions = [action.get_action_name(i) for i in range(action.get_n_actions())]
    except Exception:
        pass
    return '%s %r %d,%d %dx%d%s%s' % (node.get_role_name(), node.get_name(), x, y, w, h,
                                      ' actions=' + ','.join(actions) if actions else '',
                                      ' modal' if states(node).contains(Atspi.StateType.MODAL)
                                      else '')


def print_tree(window):
    print('tree ' + describe(window), flush=True)
    for node in descendants(window):
        if node.get_role() in (Atspi.Role.FILLER, Atspi.Role.PANEL) and not node.get_name():
            continue
        print('tree   ' + describe(node), flush=True)


def objects_of(window, role):
    return [n for n in descendants(window) if n.get_role() == role and showing(n)]


def button(window, name):
    for node in objects_of(window, Atspi.Role.PUSH_BUTTON):
        if node.get_name() == name:
            return node
    return None


def press(node):
    action = node.get_action_iface()
    return action is not None and action.get_n_actions() == 1 and \
        action.get_action_name(0) == 'click' and action.do_action(0)


def inside(inner, outer):
    ix, iy, iw, ih = inner
    ox, oy, ow, oh = outer
    return ix >= ox and iy >= oy and ix + iw <= ox + ow and iy + ih <= oy + oh


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def buttons_apart(window, names):
    boxes = [extents(button(window, n)) for n in names]
    apart = all(not overlap(boxes[i], boxes[j])
                for i in range(len(boxes)) for j in range(i + 1, len(boxes)))
    within = all(inside(b, extents(window)) for b in boxes)
    return apart and within


def panel():
    """The window that holds the close button."""
    for window in windows():
        if window.get_role() == Atspi.Role.FRAME and showing(window) and button(window, '关闭'):
            return window
    return None


def backdrop():
    for window in windows():
        if window.get_role() == Atspi.Role.FRAME and window.get_name() == 'Qarvelle' and \
                not button(window, '关闭'):
            return window
    return None


def confirm_box():
    return window_named(Atspi.Role.DIALOG, '关闭游戏')


the_panel = wait_for(panel, 60)
if not check(the_panel is not None, 'the panel with a push button named 关闭 is in the tree'):
    sys.exit(1)
the_backdrop = backdrop()
print_tree(the_backdrop)
print_tree(the_panel)
check(the_panel.get_name() == 'Qarvelle', 'the panel is named Qarvelle')
check(the_backdrop is not None, 'the backdrop is a frame named Qarvelle')
own = [n for n in descendants(the_panel) if n.get_role() not in
       (Atspi.Role.DOCUMENT_WEB, Atspi.Role.FILLER, Atspi.Role.PANEL, Atspi.Role.SCROLL_PANE)]
check(sorted((n.get_role_name(), n.get_name()) for n in own) ==
      [('push button', '关闭'), ('push button', '最小化')],
      'the panel shows a reader its two buttons and nothing else of its own (%s)' %
      [(n.get_role_name(), n.get_name()) for n in own])
check(buttons_apart(the_panel, ['最小化', '关闭']), 'minimise and close lie apart, inside the panel')


def place(node, window):
    x, y, w, h = extents(node)
    wx, wy, _, _ = extents(window)
    return (x - wx, y - wy, w, h)


def placed(node, window, expected, what):
    check(node is not None and place(node, window) == expected,
          '%s at %s (%s)' % (what, expected, place(node, window) if node else 'missing'))


# The layout's own figures, written out here.
check(extents(the_backdrop)[2:] == (1334, 725) and extents(the_panel) == extents(the_backdrop),
      'the backdrop is 1334 x 725 and the panel lies exactly over it')
placed(button(the_panel, '关闭'), the_panel, (1208, 115, 54, 54), 'close')
# Minimise's window is 39 x 75; close, above it, covers its top right corner (x 1208 on), so
# its part left of close is what takes its clicks.
placed(button(the_panel, '最小化'), the_panel, (1173, 137, 35, 75), 'minimise, to close')


# The keyboard: Tab and Shift+Tab go round the page's fields, minimise and close, each once.
def focused_name(window):
    def walk(node, depth):
        if node is None or depth > 40:
            return None
        if states(node).contains(Atspi.StateType.FOCUSED) and node.get_role() in \
                (Atspi.Role.ENTRY, Atspi.Role.PUSH_BUTTON, Atspi.Role.PASSWORD_TEXT):
            return node.get_name()
        for i in range(node.get_child_count()):
            found = walk(node.get_child_at_index(i), depth + 1)
            if found:
                return found
        return None
    return walk(window, 0)


def trail(key, expected):
    seen = []
    for name in expected:
        subprocess.run(['xdotool', 'key', key], capture_output=True)
        reached = wait_for(lambda: focused_name(the_panel) == name, 10)
        seen.append(name if reached else '%s? (focus on %r)' % (name, focused_name(the_panel)))
        if not reached:
            break
    check(seen == expected, '%s goes round: %s' % (key, ' -> '.join(seen)))


if check(wait_for(lambda: focused_name(the_panel) == '账号', 30) is not None,
         'the page\'s first field has the keyboard at the start'):
    documents = [n for n in descendants(the_panel) if n.get_role() == Atspi.Role.DOCUMENT_WEB]
    placed(documents[0] if documents else None, the_panel, (560, 177, 631, 446), 'the page')
    trail('Tab', ['密码', '最小化', '关闭', '账号', '密码'])
    trail('shift+Tab', ['账号', '关闭', '最小化', '密码', '账号'])

# Minimise, then the desktop restores the program.
check(press(button(the_panel, '最小化')), 'minimise takes its press')
check(wait_for(lambda: states(the_backdrop).contains(Atspi.StateType.ICONIFIED), 10) is not None,
      'the backdrop is minimised')
# The desktop restores it as a taskbar would: by activating the program's windows.
found = subprocess.run(['xdotool', 'search', '--name', '^Qarvelle$'], capture_output=True,
                       text=True).stdout.split()
for window_id in found:
    subprocess.run(['xdotool', 'windowactivate', window_id], capture_output=True)
check(wait_for(lambda: not states(the_backdrop).contains(Atspi.StateType.ICONIFIED) and panel(),
               10) is not None, 'restored, the panel shows again')
the_panel = panel()

# Close opens the box; the press has been answered, so the box can be read at once.
check(press(button(the_panel, '关闭')), 'close takes its press')
box = wait_for(confirm_box, 10)
if check(box is not None, 'close opens a dialog named 关闭游戏, readable while it is open'):
    print_tree(box)
    check(states(box).contains(Atspi.StateType.MODAL), 'the box is modal')
    labels = sorted(n.get_name() for n in objects_of(box, Atspi.Role.LABEL))
    check(labels == sorted(['关闭游戏', '确定要退出游戏吗?']),
          'the title and the question are labels (%s)' % labels)
    check(buttons_apart(box, ['确定', '取消']), 'OK and Cancel lie apart, inside the box')
    check(extents(box)[2:] == (256, 110), 'the box is 256 x 110')
    named = {n.get_name(): n for n in objects_of(box, Atspi.Role.LABEL)}
    placed(named.get('关闭游戏'), box, (79, 10, 100, 30), 'the title')
    placed(named.get('确定要退出游戏吗?'), box, (28, 34, 200, 66), 'the question')
    placed(button(box, '确定'), box, (40, 72, 100, 26), 'OK, to Cancel')
    placed(button(box, '取消'), box, (140, 72, 116, 26), 'Cancel, to the edge')
    check(press(button(box, '取消')), 'Cancel takes its press')
    check(wait_for(lambda: confirm_box() is None, 10) is not None, 'Cancel closes the box')
    the_panel = panel()
    check(the_panel is not None and wait_for(
        lambda: states(button(the_panel, '关闭')).contains(Atspi.StateType.FOCUSED), 10)
        is not None, 'the keyboard is back on the close button')

    # Close and OK: the program ends (the caller reads its exit code).
    check(press(button(the_panel, '关闭')), 'close takes its press again')
    box = wait_for(confirm_box, 10)
    check(box is not None and press(button(box, '确定')), 'OK takes its press')
sys.exit(1 if failures else 0)
