<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="state.mounted"><source></source><translation>Mounted</translation></message>
    <message id="state.unmounted"><source></source><translation>Unmounted, safe to remove</translation></message>
    <message id="state.absent"><source></source><translation>Not connected</translation></message>
</context>
</TS>
