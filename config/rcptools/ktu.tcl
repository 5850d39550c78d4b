# Shared start-up and layout helpers of the configuration dialogs.

# Called once when Tk has started, before any dialog.
proc ktuInit {} {
    global ktu
    set ktu(initialised) 1
    option add *Entry.width 40 widgetDefault
    option add *Button.width 12 widgetDefault
}

# A labelled row of a form: the label in the first column, the widget made by
# `make` (a command and its words; the widget path goes in as its first
# argument) in the second.
proc ktuField {form row text make} {
    label $form.l$row -text $text -anchor w
    set widget [uplevel 1 [linsert $make 1 $form.w$row]]
    grid $form.l$row -row $row -column 0 -sticky w -padx 4 -pady 2
    grid $widget -row $row -column 1 -sticky we -padx 4 -pady 2
    return $widget
}

# A row of buttons: a list of name, text and command triples.
proc ktuButtons {frame buttons} {
    frame $frame
    foreach {name text command} $buttons {
        button $frame.$name -text $text -command $command
        pack $frame.$name -side left -padx 4 -pady 4
    }
    return $frame
}
