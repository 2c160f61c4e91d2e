#!/usr/bin/python3
# Owns the Secret Service's bus name and never answers: calls to it wait until their caller gives up.
import sys
import time

import dbus

bus = dbus.SessionBus()
if bus.request_name("org.freedesktop.secrets") != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
    sys.exit("the Secret Service's name is taken")
time.sleep(int(sys.argv[1]) if len(sys.argv) > 1 else 600)
