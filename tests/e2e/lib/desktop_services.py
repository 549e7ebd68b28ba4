#!/usr/bin/python3
"""Desktop services on the session bus, played for the tests: the tray host's
org.kde.StatusNotifierWatcher and the org.freedesktop.Notifications service.

Started with the names of the services to play ("watcher", "notifications"). Prints "ready" once
every name is owned, then one line of JSON for each call it receives:
{"registered": SERVICE} or {"notify": {"summary": ..., "body": ...}}.
"""
import json
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>
"""

NOTIFICATIONS_XML = """
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
</interface></node>
"""

items = []
next_id = [1]


def report(record):
    print(json.dumps(record), flush=True)


def watcher_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        # An item may give its object path instead of a name; the sender is then its name.
        if service.startswith("/"):
            service = sender
        items.append(service)
        report({"registered": service})
    invocation.return_value(None)


def watcher_property(conn, sender, path, iface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def notifications_call(conn, sender, path, iface, method, params, invocation):
    if method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
        report({"notify": {"summary": summary, "body": body}})
        invocation.return_value(GLib.Variant("(u)", (next_id[0],)))
        next_id[0] += 1
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tests", "1", "1.2")))
    else:
        invocation.return_value(None)


SERVICES = {
    "watcher": ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", WATCHER_XML,
                watcher_call, watcher_property),
    "notifications": ("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      NOTIFICATIONS_XML, notifications_call, None),
}

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
pending = set(sys.argv[1:])
loop = GLib.MainLoop()


def acquired(conn, name):
    pending.discard(name)
    if not pending:
        print("ready", flush=True)


def lost(conn, name):
    sys.exit("lost " + name)


for key in sys.argv[1:]:
    name, path, xml, call, prop = SERVICES[key]
    node = Gio.DBusNodeInfo.new_for_xml(xml)
    bus.register_object(path, node.interfaces[0], call, prop, None)
pending = {SERVICES[key][0] for key in sys.argv[1:]}
for key in sys.argv[1:]:
    Gio.bus_own_name_on_connection(bus, SERVICES[key][0], Gio.BusNameOwnerFlags.NONE, acquired,
                                   lost)
loop.run()
