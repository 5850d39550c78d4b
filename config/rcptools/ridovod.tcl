# The recipe editor and the choice of a recipe type. The editor shows the
# recipe's values page by page; Save stores only the fields the user changed
# (krcpValueSet, krcpUnitValueSet) and writes the recipe (krcpSave), so that
# values shown from their defaults stay defaults.

# Page, value name, label and kind (text, flag, or a length in the unit).
set ridovodFields {
    gen adapter/outPath "Output directory" text
    gen adapter/outputShape "Write shapes" flag
    gen adapter/outputAssembly "Write the assembly" flag
    tess adapter/kglTolMax "Tolerance" unit
    tess adapter/chordHeight "Chord height (times the tolerance)" text
    tess adapter/edgeAngle "Edge angle (degrees)" text
}
set ridovodDefaults {adapter/outputShape 1 adapter/outputAssembly 1}

proc ridovod {} {
    global rcp rcpfile ktu ridovodFields ridovodDefaults ridovodValue ridovodShown
    set w .rcp
    toplevel $w
    wm title $w "Recipe editor - $rcpfile"
    ktuIconSet $w
    array unset ridovodValue
    array unset ridovodShown
    set rcp(status) ""
    frame $w.tabs
    frame $w.pages
    foreach {page text} {gen "General" tess "Tessellation"} {
        radiobutton $w.tabs.$page -text $text -variable rcp(page) -value $page \
            -indicatoron 0 -command ridovodShowPage
        pack $w.tabs.$page -side left
        frame $w.pages.$page
    }
    set row 0
    foreach {page name text kind} $ridovodFields {
        set default [expr {[dict exists $ridovodDefaults $name] ? [dict get $ridovodDefaults $name] : ""}]
        if {$kind eq "unit"} {
            set value [krcpUnitValueGet $name $default]
            append text " ($ktu(unitSymbol))"
        } else {
            set value [krcpValueGet $name $default]
        }
        set ridovodValue($name) $value
        set ridovodShown($name) $value
        set maker [expr {$kind eq "flag" ? "checkbutton" : "entry"}]
        set option [expr {$kind eq "flag" ? "-variable" : "-textvariable"}]
        ktuField $w.pages.$page [incr row] $text [list $maker $option ridovodValue($name)]
    }
    if {$rcp(shambox) || $rcp(oblconnect)} {
        set mode [expr {$rcp(shambox) ? "Shambox" : "OBL.Connect"}]
        label $w.mode -text "Recipe of the $mode output mode"
        pack $w.mode
    }
    label $w.status -textvariable rcp(status) -anchor w
    ktuButtons $w.buttons {save "Save" ridovodSave close "Close" {destroy .rcp}}
    pack $w.tabs -fill x
    pack $w.pages -fill both -expand 1
    pack $w.status -fill x -padx 4
    pack $w.buttons
    set rcp(page) [expr {[info exists rcp(initPage)] && [winfo exists $w.pages.$rcp(initPage)] ? $rcp(initPage) : "gen"}]
    ridovodShowPage
    tkwait window $w
}

proc ridovodShowPage {} {
    global rcp
    foreach page [winfo children .rcp.pages] { pack forget $page }
    pack .rcp.pages.$rcp(page) -fill both -expand 1
}

# Stores the changed fields and saves; 1 when the recipe was written.
proc ridovodSave {} {
    global rcp ridovodFields ridovodValue ridovodShown
    foreach {page name text kind} $ridovodFields {
        if {$ridovodValue($name) eq $ridovodShown($name)} continue
        if {$kind eq "unit"} {
            krcpUnitValueSet $name $ridovodValue($name)
        } else {
            krcpValueSet $name $ridovodValue($name)
        }
        set ridovodShown($name) $ridovodValue($name)
    }
    if {[krcpSave]} {
        set rcp(status) "Saved"
        return 1
    }
    set rcp(status) "Not saved"
    return 0
}

proc rcpNew {} {
    ridovodChoose "New recipe" "Type of the new recipe"
}

proc rcpUpdateV3 {} {
    ridovodChoose "Upgrade recipe" "The recipe is of an old version: type to upgrade it to"
}

# A list of the installation's default recipes; Continue leaves the chosen
# description in rcpNewDesc, Exit (or closing the window) leaves rcp(exit)
# at "Exit".
proc ridovodChoose {title text} {
    global qxrDesc rcpNewDesc rcp
    set rcp(exit) Exit
    set w .rcpchoose
    toplevel $w
    wm title $w $title
    ktuIconSet $w
    label $w.text -text $text
    listbox $w.list -height [llength $qxrDesc] -width 40 -exportselection 0
    foreach description $qxrDesc { $w.list insert end $description }
    set at [lsearch -exact $qxrDesc $rcpNewDesc]
    $w.list selection set [expr {$at < 0 ? 0 : $at}]
    ktuButtons $w.buttons {continue "Continue" ridovodChosen exit "Exit" {destroy .rcpchoose}}
    pack $w.text $w.list $w.buttons
    tkwait window $w
}

proc ridovodChosen {} {
    global rcpNewDesc rcp
    set rcpNewDesc [.rcpchoose.list get [lindex [.rcpchoose.list curselection] 0]]
    set rcp(exit) Continue
    destroy .rcpchoose
}
