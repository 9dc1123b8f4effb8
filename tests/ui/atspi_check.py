#!/usr/bin/python3
"""Reads the real window through AT-SPI, as a screen reader would, and checks that every
interactive element has a role and a name (and its checked or selected state) and takes keyboard
focus, that the focused one is announced, and that the page title, the status line and the
sidebar's connection status are exposed as static text.

Run inside a session bus and an X server, for example:
  dbus-run-session -- xvfb-run -a /usr/bin/python3 atspi_check.py path/to/norvane_ui_demo
"""
import os
import subprocess
import sys
import time

import pyatspi

DEMO = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def start(*args):
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    proc = subprocess.Popen([DEMO, *args], stdout=subprocess.PIPE, env=env, text=True)
    line = proc.stdout.readline()
    if line.strip() != "ready":
        proc.kill()
        sys.exit(f"the demo window did not start: {line!r}")
    return proc


def application(pid):
    # The bridge registers a moment after the window is up; this waits for it, it measures nothing.
    for _ in range(200):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == pid:
                return app
        time.sleep(0.05)
    sys.exit("the window never appeared on the accessibility bus")


def nodes(root):
    out = []

    def walk(node, depth):
        if node is None or depth > 60:
            return
        try:
            states = node.getState()
            out.append({
                "node": node,
                "role": node.getRoleName(),
                "name": node.name or "",
                "checked": states.contains(pyatspi.STATE_CHECKED),
                "selected": states.contains(pyatspi.STATE_SELECTED),
                "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
                "focused": states.contains(pyatspi.STATE_FOCUSED),
            })
            for child in node:
                walk(child, depth + 1)
        except Exception:  # a node dropped while walking: the next poll sees the new tree
            pass

    walk(root, 0)
    return out


def wait_for(app, predicate, what):
    for _ in range(200):
        tree = nodes(app)
        if predicate(tree):
            return tree
        time.sleep(0.05)
    failures.append(f"{what}: never appeared; tree: " +
                    "; ".join(f"{n['role']}:{n['name']}" for n in nodes(app)))
    return nodes(app)


def find(tree, role, name):
    return [n for n in tree if n["role"] == role and n["name"] == name]


def expect(tree, role, name, **states):
    found = find(tree, role, name)
    check(found, f"no {role} named {name!r}")
    for key, value in states.items():
        if found:
            check(found[0][key] == value, f"{role} {name!r}: {key} should be {value}")


def press(tree, role, name):
    found = find(tree, role, name)
    if not found:
        failures.append(f"cannot press {role} {name!r}: not found")
        return
    action = found[0]["node"].queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    index = next((i for i, n in enumerate(names) if "press" in n or "toggle" in n), 0)
    action.doAction(index)


NAV = ["全部", "最高", "高", "普通", "低", "设置", "关于"]
TOGGLES = {"启用桌面通知": True, "播放声音": True, "高级别时通知": True, "最高级别时通知": True,
           "登录时启动": False, "启动时最小化到托盘": False, "关闭按钮最小化到托盘": True}


def messages_with_detail():
    proc = start("--select", "0")
    try:
        app = application(proc.pid)
        tree = wait_for(app, lambda t: find(t, "push button", "打开链接 ↗"), "the detail pane")
        for entry in NAV:
            expect(tree, "page tab", entry, selected=(entry == "全部"))
        expect(tree, "push button", "Build succeeded, GitLab Runner")
        expect(tree, "push button", "签到失败, 青龙")
        expect(tree, "push button", "打开链接 ↗")
        for text in ["消息 · 12", "演示数据 · 未连接服务器", "未连接"]:
            check([n for n in tree if n["name"] == text and n["role"] in ("label", "static")],
                  f"no static text {text!r}")
        # Everything the user acts on takes keyboard focus, and a reader hears where it went.
        interactive = ("page tab", "push button", "check box", "radio button", "list")
        unfocusable = [f"{n['role']}:{n['name']}" for n in tree
                       if n["role"] in interactive and not n["focusable"]]
        check(not unfocusable, "interactive elements without focus: " + ", ".join(unfocusable))
        card = find(tree, "push button", "签到失败, 青龙")
        if card:
            card[0]["node"].queryComponent().grabFocus()
            wait_for(app, lambda t: any(n["focused"] for n in find(t, "push button", "签到失败, 青龙")),
                     "the focused card announced")

        press(tree, "page tab", "设置")
        tree = wait_for(app, lambda t: find(t, "check box", "启用桌面通知"), "the settings page")
        for caption, on in TOGGLES.items():
            expect(tree, "check box", caption, checked=on)
        for option, on in [("跟随系统", False), ("浅色", False), ("深色", True)]:
            expect(tree, "radio button", option, checked=on)
        expect(tree, "push button", "测试连接")
        expect(tree, "page tab", "设置", selected=True)

        press(tree, "check box", "播放声音")
        wait_for(app, lambda t: any(not n["checked"] for n in find(t, "check box", "播放声音")),
                 "the switch turned off")

        # The server dialog: each field announced by its label, the password as a password.
        press(tree, "push button", "添加服务器")
        tree = wait_for(app, lambda t: find(t, "text", "服务器地址"), "the server dialog")
        expect(tree, "text", "名称")
        expect(tree, "text", "用户名")
        expect(tree, "password text", "密码")
        for option, on in [("用户名和密码登录", True), ("粘贴客户端令牌", False)]:
            expect(tree, "radio button", option, checked=on)
        check(any(n["focused"] for n in find(tree, "text", "服务器地址")), "the address field has no focus")
        press(tree, "radio button", "粘贴客户端令牌")
        tree = wait_for(app, lambda t: find(t, "password text", "客户端令牌"), "the token field")
        press(tree, "push button", "取消")
        tree = wait_for(app, lambda t: not find(t, "text", "服务器地址"), "the server dialog closed")

        press(tree, "page tab", "关于")
        tree = wait_for(app, lambda t: find(t, "push button", "关闭"), "the About dialog")
        press(tree, "push button", "关闭")
        wait_for(app, lambda t: not find(t, "push button", "关闭"), "the About dialog closed")
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def empty_feed():
    proc = start("--empty")
    try:
        app = application(proc.pid)
        tree = wait_for(app, lambda t: find(t, "push button", "发送测试通知"), "the empty state")
        check([n for n in tree if n["name"] == "消息" and n["role"] in ("label", "static")],
              "no static text '消息'")
    finally:
        proc.terminate()
        proc.wait(timeout=10)


messages_with_detail()
empty_feed()
for f in failures:
    print("FAIL:", f)
print("ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
