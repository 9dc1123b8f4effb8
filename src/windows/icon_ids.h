/* The icon groups of the program's resource file (resources/windows/norvane.rc.in), shared with the
   tray that loads them. Plain defines: the resource compiler reads this file too. The lowest id is the
   one Explorer and the taskbar show for the file. */
#ifndef NORVANE_WINDOWS_ICON_IDS_H
#define NORVANE_WINDOWS_ICON_IDS_H

#define NORVANE_ICON_PLAIN 1
#define NORVANE_ICON_UNREAD 2
#define NORVANE_ICON_PAUSED 3
#define NORVANE_ICON_LOST 4

#endif
