#!/usr/bin/python3
"""session_test.py PROGRAM OUT: the program on a real desktop, driven as its user would drive it.

Runs inside a session of the shared desktop kit (session.sh KIND -- session_test.py ...), which
gives `desk`: keys and clicks through the compositor, and what the desktop says about windows and
tray icons. Checks, one line each: the main window is frameless; the tray icon shows, its left
click and its "Mostrar Tessellane" bring the main window back; Ctrl+Alt+W shows and hides it while
another program has the focus; a second start raises a minimised or covered main window; a new
screenshot's card sits at the bottom-left of the work area, above the other windows, without
taking the keyboard; the page hears "window-state" with the state the window manager applied;
where no notification area shows the icon, closing minimises and the desktop's "Quit" ends the
program. What a desktop cannot do (README, "What it does not do") is reported as "none" and does
not fail. Writes OUT/results.json; exit status 1 when a check failed."""
import http.server
import json
import os
import subprocess
import sys
import threading
import time

PROGRAM, OUT = os.path.abspath(sys.argv[1]), sys.argv[2]
KIND = os.environ.get('DESK_KIND', '?')
HOME = os.environ['HOME']
MAIN, QUICK, OTHER = 'Tessellane', 'Capturas · Tessellane', 'Other app'

# What a desktop offers no means for (the README names each).
NOT_ON = {
    'shortcut': {'gnome', 'gnome-notray', 'sway'},
    'frameless': {'sway'},
    'card place': {'sway'},
    'card keeps the focus away': {'sway'},
    # sway marks a window that asks to be raised as urgent (focus_on_window_activation).
    'second start raises covered main': {'sway'},
}
results = []
# How long a wait for what the desktop or the program shows may take before it
# counts as never: far above the slowest run seen on a loaded machine. Where a
# desktop offers no means for a check, its wait is short: "none" is expected.
PATIENCE = 90.0
HOPELESS = 5.0


def patience(check):
    return HOPELESS if KIND in NOT_ON.get(check, ()) else PATIENCE


def desk(*args, check=True):
    r = subprocess.run(['desk'] + [str(a) for a in args], capture_output=True, text=True)
    if check and r.returncode:
        raise RuntimeError('desk %s: %s' % (' '.join(map(str, args)), r.stderr.strip()))
    return r.stdout


def record(name, ok, detail=''):
    status = 'ok' if ok else 'none' if KIND in NOT_ON.get(name, ()) else 'FAIL'
    results.append(dict(check=name, status=status, detail=detail))
    print('%-5s %-30s %s' % (status, name, detail), flush=True)
    return ok


def skip(name, detail):
    results.append(dict(check=name, status='n/a', detail=detail))
    print('%-5s %-30s %s' % ('n/a', name, detail), flush=True)


def find(title):
    listed = [w for w in json.loads(desk('windows')) if w['title'] == title]
    return listed[0] if listed else None


def until(predicate, seconds=PATIENCE):
    """Polls until predicate answers something true; the last answer otherwise."""
    deadline = time.time() + seconds
    while True:
        answer = predicate()
        if answer or time.time() > deadline:
            return answer
        time.sleep(0.2)


def shown(w):
    return w is not None and w['visible'] is not False and not w['minimized']


def main_up(seconds=PATIENCE):
    return until(lambda: (lambda w: w if shown(w) and w['focused'] else None)(find(MAIN)), seconds)


def main_gone():
    return until(lambda: not shown(find(MAIN)))


def bring_main_back(env):
    """After a step that failed to: a second start shows main on every desktop."""
    if not shown(find(MAIN)):
        start_program(env).wait(PATIENCE)
        main_up()


def at(w, dx, dy):
    x, y, width, height = w['content']
    return x + dx if dx >= 0 else x + width + dx, y + dy if dy >= 0 else y + height + dy


def click_title_button(dx):
    """A click on one of the page's title-bar buttons, the pointer arriving from outside the
    window as a hand's does. KDE Plasma 5.27 (Wayland) gives an X11 window that came up under
    a pointer standing still no pointer events until the pointer has left it once: clicks
    straight from where the pointer stood never reach the X server."""
    w = find(MAIN)
    if not os.environ.get('WAYLAND_DISPLAY'):  # an X server: its own pointer, no such hold-up
        return desk('click', *at(w, dx, 19))
    area = json.loads(desk('workarea'))
    corners = [(area['x'] + 2, area['y'] + area['height'] - 2), (area['x'] + area['width'] - 2, area['y'] + area['height'] - 2),
               (area['x'] + 2, area['y'] + 2), (area['x'] + area['width'] - 2, area['y'] + 2)]
    outside = [(x, y) for x, y in corners
               if not (w['x'] <= x < w['x'] + w['width'] and w['y'] <= y < w['y'] + w['height'])]
    if outside:
        desk('move', *outside[0])
    desk('click', *at(w, dx, 19))


def close_main():
    """The page's own close button (the right end of its title bar)."""
    click_title_button(-23)


def minimise_main():
    click_title_button(-115)


# --- the page's reports: every "window-state" event it hears, in the order heard -----
heard = {}


class States:
    """The states the page heard, by the page's own count."""
    def __bool__(self):
        return bool(heard)

    def __getitem__(self, index):
        return [heard[n] for n in sorted(heard)][index]


states = States()


class Reports(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('content-length') or 0))
        if self.path.endswith('/window-state'):
            report = json.loads(body or b'null')
            heard[report['n']] = report['state']
        self.send_response(200)
        self.send_header('content-type', 'application/json')
        self.end_headers()
        self.wfile.write(b'{}')

    def log_message(self, *args):
        pass


def last_state_is(maximized):
    return until(lambda: states and states[-1] and states[-1]['isMaximized'] == maximized)


def start_program(env):
    return subprocess.Popen([PROGRAM], cwd=HOME, env=env, stdin=subprocess.DEVNULL, start_new_session=True,
                            stdout=open(os.path.join(OUT, 'program-%d.log' % time.time_ns()), 'w'),
                            stderr=subprocess.STDOUT)


def shell_eval(script):
    """GNOME Shell's own view (the kit's extension opens Eval)."""
    out = subprocess.run(['gdbus', 'call', '--session', '-d', 'org.gnome.Shell', '-o', '/org/gnome/Shell',
                          '-m', 'org.gnome.Shell.Eval', script], capture_output=True, text=True).stdout
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    shots = os.path.join(HOME, 'Pictures', 'Screenshots')
    os.makedirs(shots, exist_ok=True)
    # The desktop entry, as `cmake --install` lays it out for the user.
    apps = os.path.join(HOME, '.local', 'share', 'applications')
    os.makedirs(apps, exist_ok=True)
    entry = os.path.join(os.path.dirname(PROGRAM), '..', '..', 'desktop', 'dev.mirolde.tessellane.desktop')
    if not os.path.exists(entry):
        entry = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'desktop',
                             'dev.mirolde.tessellane.desktop')
    with open(entry) as source, open(os.path.join(apps, 'dev.mirolde.tessellane.desktop'), 'w') as target:
        target.write(source.read().replace('Exec=tessellane-desktop', 'Exec=' + PROGRAM))

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Reports)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ, TESSELLANE_DEMO_REPORT_URL='http://127.0.0.1:%d/' % server.server_port)

    other = json.loads(desk('other-app', os.path.join(OUT, 'other-app.log'), OTHER))
    program = start_program(env)
    try:
        exercise(program, env, other)
    except Exception as e:  # a broken step fails the run; what was checked is still reported
        record('ran through', False, '%s: %s' % (e.__class__.__name__, e))
    finally:
        if program.poll() is None:
            program.terminate()
            try:
                program.wait(20)
            except subprocess.TimeoutExpired:
                program.kill()
        server.shutdown()
    json.dump(results, open(os.path.join(OUT, 'results.json'), 'w'), indent=1, ensure_ascii=False)
    return 1 if any(r['status'] == 'FAIL' for r in results) else 0


def exercise(program, env, other):
    if not desk('wait-window', MAIN, int(PATIENCE), check=False):
        return record('main window shows', False, 'no window in %d s' % PATIENCE)
    # The web app's page reports its state once its backend answers.
    until(lambda: states)
    main_w = find(MAIN)
    record('frameless', main_w['decorated'] is False, 'decorated=%s, %s' % (main_w['decorated'], 'X11' if main_w['x11'] else 'Wayland'))
    record('application id', main_w['app_id'] == 'dev.mirolde.tessellane', 'app_id=%s' % main_w['app_id'])
    if KIND.startswith('gnome'):
        name = shell_eval("Shell.WindowTracker.get_default().get_window_app(global.get_window_actors()"
                          ".map(a => a.meta_window).find(w => w.get_title() == 'Tessellane')).get_name()")
        record('desktop entry', "'Tessellane'" in name or '"Tessellane"' in name, 'GNOME Shell names it %s' % name.strip())

    # window-state after the window manager's own maximise and restore (its keys, not the page's).
    keys = {'gnome': ('super+Up', 'super+Down'), 'gnome-notray': ('super+Up', 'super+Down'),
            'kde': ('super+Page_Up', 'super+Page_Up'), 'xfce': ('alt+F10', 'alt+F10')}.get(KIND)
    if keys and main_w['maximized'] is not None:
        desk('focus', MAIN)
        main_up()
        desk('key', keys[0])
        big = until(lambda: (find(MAIN) or {}).get('maximized'))
        if not big:  # a key the desktop missed while busy: once more
            desk('focus', MAIN)
            desk('key', keys[0])
            big = until(lambda: (find(MAIN) or {}).get('maximized'))
        heard = last_state_is(True)
        record('window-state after maximise', big and heard, 'desktop maximized=%s; page heard %s' % (
            bool(big), states[-1] if states else None))
        desk('key', keys[1])
        small = until(lambda: (find(MAIN) or {}).get('maximized') is False)
        if not small:  # as above
            desk('focus', MAIN)
            desk('key', keys[1])
            small = until(lambda: (find(MAIN) or {}).get('maximized') is False)
        heard = last_state_is(False)
        record('window-state after restore', small and heard, 'desktop maximized=%s; page heard %s' % (
            not small, states[-1] if states else None))
    else:
        skip('window-state after maximise', 'the desktop has no maximised state')

    tray = json.loads(desk('tray', 'Tessellane', check=False) or '[]')
    icon = tray[0] if tray and tray[0]['x'] is not None else None
    if KIND == 'gnome-notray':
        record('no tray icon', not tray, 'the desktop has no notification area')
        no_tray(program)
        return
    record('tray icon', icon is not None, '%s at %s,%s' % (icon['kind'], icon['x'], icon['y']) if icon else 'none shown')

    # Left click on the icon brings main back, shown and focused.
    close_main()
    record('close hides', main_gone(), 'page button "Cerrar"')
    if icon:
        desk('click', icon['x'] + icon['width'] // 2, icon['y'] + icon['height'] // 2, 1)
        record('tray left click shows main', main_up(), 'focused=%s' % (find(MAIN) or {}).get('focused'))
        bring_main_back(env)

    # Ctrl+Alt+W while another program has the focus.
    desk('focus', OTHER)
    had_focus = until(lambda: (find(OTHER) or {}).get('focused'))
    desk('key', 'ctrl+alt+w')
    up = main_up(patience('shortcut'))
    record('shortcut', bool(up and had_focus), 'main focused=%s after the other app had the focus' % bool(up))
    if up:
        desk('key', 'ctrl+alt+w')
        record('shortcut hides', main_gone(), '')
        desk('key', 'ctrl+alt+w')
    bring_main_back(env)

    raise_main(program, env, icon)
    card()


def raise_main(program, env, icon):
    """Minimised or covered, main comes back to the front: from the tray's menu, by a second start."""
    if find(MAIN)['minimized'] is not None and icon:
        minimise_main()
        if until(lambda: (find(MAIN) or {}).get('minimized')):
            menu_show(icon)
            record('Mostrar raises minimised main', main_up(), 'focused=%s' % (find(MAIN) or {}).get('focused'))
            bring_main_back(env)
    if find(MAIN)['minimized'] is not None:
        minimise_main()
        until(lambda: (find(MAIN) or {}).get('minimized'))
        second = start_program(env)
        ended = second.wait(PATIENCE)
        record('second start raises minimised main', ended == 0 and main_up(), 'second start ended with %s' % ended)
        if not shown(find(MAIN)):
            desk('focus', MAIN)
    # Covered: the other app in front of it.
    desk('focus', OTHER)
    until(lambda: (find(OTHER) or {}).get('focused'))
    second = start_program(env)
    ended = second.wait(PATIENCE)
    raised = main_up(patience('second start raises covered main'))
    record('second start raises covered main', ended == 0 and raised, 'second start ended with %s' % ended)


def menu_show(icon):
    """Right-click the icon and choose its first entry, "Mostrar Tessellane", as a user would:
    the menu is what changed on screen near the icon."""
    area = json.loads(desk('workarea'))
    before, after = os.path.join(OUT, 'tray-before.png'), os.path.join(OUT, 'tray-menu.png')
    desk('shot', before)
    desk('click', icon['x'] + icon['width'] // 2, icon['y'] + icon['height'] // 2, 3)
    left = max(area['x'], icon['x'] + icon['width'] // 2 - 450)
    top = area['y'] if icon['y'] < area['y'] else max(area['y'], area['y'] + area['height'] - 600)
    crop = '%dx%d+%d+%d' % (min(900, area['x'] + area['width'] - left), min(600, area['height']), left, top)

    def changed():
        """The box around what changed near the icon, once something has (the menu shows)."""
        desk('shot', after)
        box = subprocess.run(['convert', before, after, '-crop', crop, '+repage', '-compose', 'difference', '-composite',
                              '-colorspace', 'gray', '-threshold', '8%', '-format', '%@', 'info:'],
                             capture_output=True, text=True).stdout.strip()
        return box if box.count('+') == 2 and not box.startswith('0x0') else None

    out = until(changed) or ''
    try:
        size, x, y = out.split('+')
        w, _ = size.split('x')
        desk('click', int(x) + left + int(w) // 2, int(y) + top + 16)
    except ValueError:
        desk('key', 'Escape')


def card():
    """A new screenshot while another program has the keyboard."""
    if shown(find(MAIN)):
        close_main()
        main_gone()
    other = find(OTHER)
    desk('click', other['x'] + other['width'] // 2, other['y'] + other['height'] // 2)
    if not until(lambda: (find(OTHER) or {}).get('focused')):
        desk('shot', os.path.join(OUT, 'other-app-unfocused.png'))
    desk('type', 'ab')
    stage = os.path.join(HOME, '.stage')
    os.makedirs(stage, exist_ok=True)
    subprocess.run(['convert', '-size', '1280x720', 'gradient:#3050c0-#e07030', os.path.join(stage, 'captura.png')], check=True)
    os.rename(os.path.join(stage, 'captura.png'), os.path.join(HOME, 'Pictures', 'Screenshots', 'captura.png'))
    shown_card = json.loads(desk('wait-window', QUICK, int(PATIENCE), check=False) or 'null')
    if not record('card shows', shown_card is not None, ''):
        return
    area = json.loads(desk('workarea'))
    bottom = area['y'] + area['height']
    placed = until(lambda: (lambda c: c if c and c['x'] == area['x'] and c['y'] + c['height'] == bottom else None)(find(QUICK)),
                   patience('card place'))
    # As placed: the card leaves by itself after a while, on a loaded machine
    # perhaps before it is looked at again.
    c = placed or find(QUICK) or {}
    record('card place', placed is not None, '%s,%s %sx%s; work area bottom-left %s,%s' % (
        c.get('x'), c.get('y'), c.get('width'), c.get('height'), area['x'], bottom))
    if c.get('above') is None:
        skip('card above other windows', 'the desktop has no above state (floating=%s)' % c.get('floating'))
    else:
        record('card above other windows', c['above'], 'above=%s' % c['above'])
    # The keys typed while the card shows still reach the other program.
    card_focused = c.get('focused')
    desk('type', 'cd')
    typed = until(lambda: "text 'abcd'" in open(os.path.join(OUT, 'other-app.log')).read(), patience('card keeps the focus away'))
    record('card keeps the focus away', bool(typed and not card_focused), 'card focused=%s; the other app got every key: %s' % (
        card_focused, bool(typed)))
    if KIND == 'xfce':
        card_without_compositor()


def composited():
    """Whether a compositing manager holds the screen, as a new client of the display sees it."""
    out = subprocess.run(['python3', '-c', 'import gi; gi.require_version("Gdk", "3.0"); from gi.repository import Gdk; '
                          'Gdk.init([]); print(Gdk.Screen.get_default().is_composited())'],
                         capture_output=True, text=True, env=dict(os.environ, GDK_BACKEND='x11')).stdout.strip()
    return out != 'False'


def card_without_compositor():
    """Xfce with its compositor off: what shows around the card is the window behind it, not
    black. The other program (light grey) is put under the card's corner first."""
    subprocess.run(['xfconf-query', '-c', 'xfwm4', '-p', '/general/use_compositing', '-s', 'false'], check=True)
    area = json.loads(desk('workarea'))
    subprocess.run(['xdotool', 'search', '--name', '^%s$' % OTHER, 'windowmove', str(area['x']),
                    str(area['y'] + area['height'] - 300)], check=True)
    until(lambda: not composited(), PATIENCE)
    stage = os.path.join(HOME, '.stage')
    made = {'count': 0, 'seen': False}

    def new_card():
        made['count'] += 1
        name = 'otra-%d.png' % made['count']
        subprocess.run(['convert', '-size', '1280x720', 'xc:#2040a0', os.path.join(stage, name)], check=True)
        os.rename(os.path.join(stage, name), os.path.join(HOME, 'Pictures', 'Screenshots', name))
        made['seen'] = False

    new_card()
    if not until(lambda: (find(QUICK) or {}).get('visible')):
        return record('card without compositor', False, 'no card')
    shot = os.path.join(OUT, 'card-no-compositor.png')

    def corner():
        c = find(QUICK)
        if not c or not c.get('visible'):
            # Gone by itself before it was looked at (a loaded machine): another comes.
            if made['seen']:
                new_card()
            return None
        made['seen'] = True
        desk('shot', shot)
        if not (find(QUICK) or {}).get('visible'):
            return None  # it left while the shot was taken
        # The card's left margin, halfway up: the other program is behind it there.
        x, y = c['x'] + 4, c['y'] + c['height'] // 2
        out = subprocess.run(['convert', shot, '-crop', '1x1+%d+%d' % (x, y), '-format', '%[fx:int(255*mean)]', 'info:'],
                             capture_output=True, text=True).stdout.strip()
        return int(out or 0) > 128 and out

    light = until(corner)
    record('card without compositor', bool(light), 'brightness at the margin %s (the window behind is light)' % light)


def no_tray(program):
    """Stock GNOME: no notification area. Closing main minimises it, the desktop brings it back,
    and the desktop's "Quit" ends the program."""
    close_main()
    w = until(lambda: (lambda w: w if w and w['minimized'] else None)(find(MAIN)))
    record('close minimises without a tray', w is not None, 'minimized=%s' % (find(MAIN) or {}).get('minimized'))
    desk('focus', MAIN)
    record('the desktop brings main back', main_up(), '')
    shell_eval("Shell.WindowTracker.get_default().get_window_app(global.get_window_actors()"
               ".map(a => a.meta_window).find(w => w.get_title() == 'Tessellane')).request_quit()")
    try:
        code = program.wait(PATIENCE)
    except subprocess.TimeoutExpired:
        code = None
    record("the desktop's Quit ends the program", code == 0, 'exit status %s' % code)


if __name__ == '__main__':
    sys.exit(main())
