'''A desktop session's power manager that publishes its smoothed remaining battery time.

Parameters: "remaining" (milliseconds, default 0).
'''

BUS_NAME = 'org.kde.Solid.PowerManagement'
MAIN_OBJ = '/org/kde/Solid/PowerManagement'
MAIN_IFACE = 'org.kde.Solid.PowerManagement'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('batteryRemainingTime', '', 't', f'ret = {int(parameters.get("remaining", 0))}'),
    ])
