#!/usr/bin/python3
"""A desktop portal on the session bus that answers folder choosers from a file.

The program's folder chooser asks the portal (org.freedesktop.portal.FileChooser.OpenFile) and
waits for the Response signal of the request object, exactly as with a real desktop. Each answer
is read from the file named on the command line when a request arrives: a file URI to choose, or
"cancel". Every request is appended to the same file's ".log" as one line of JSON.
"""
import json
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.ProxyResolver">
    <method name="Lookup">
      <arg type="s" name="uri" direction="in"/>
      <arg type="as" name="proxies" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

answer_file = sys.argv[1]


def request_path(sender, token):
    return "/org/freedesktop/portal/desktop/request/%s/%s" % (
        sender[1:].replace(".", "_"), token)


def on_call(connection, sender, path, interface, method, params, invocation):
    if interface == "org.freedesktop.portal.ProxyResolver":
        # With portals in use, GIO asks the portal for proxies too: there are none.
        invocation.return_value(GLib.Variant("(as)", (["direct://"],)))
        return
    parent, title, options = params.unpack()
    token = options.get("handle_token", "t")
    handle = request_path(sender, token)
    with open(answer_file + ".log", "a") as log:
        # The folder the chooser opens on comes as bytes ending in a NUL.
        folder = bytes(options.get("current_folder", b"")).rstrip(b"\0").decode()
        log.write(json.dumps({"title": title, "directory": bool(options.get("directory")),
                              "modal": bool(options.get("modal", True)),
                              "current_folder": folder or None}) + "\n")
    invocation.return_value(GLib.Variant("(o)", (handle,)))
    with open(answer_file) as f:
        answer = f.read().strip()

    def respond():
        # A cancel carries an empty list of URIs: GTK 3 reads the list whatever the response,
        # and without one it reads a pointer it never set (the program then crashes at random).
        if answer == "cancel":
            response, results = 1, {"uris": GLib.Variant("as", [])}
        else:
            response, results = 0, {"uris": GLib.Variant("as", [answer])}
        connection.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (response, results)))
        return False

    GLib.timeout_add(50, respond)


def on_get_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 3 if interface.endswith("FileChooser") else 1)


def on_bus(connection, name):
    for info in Gio.DBusNodeInfo.new_for_xml(XML).interfaces:
        connection.register_object("/org/freedesktop/portal/desktop", info, on_call,
                                   on_get_property, None)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                 Gio.BusNameOwnerFlags.NONE, on_bus, on_name, lambda *a: sys.exit(1))
GLib.MainLoop().run()
