pragma ComponentBehavior: Bound
import QtQuick

// Adding a server (by signing in or with a pasted client token) and editing one, modal over the
// whole window. Editing offers signing in again too (重新登录): a new client token replaces the
// entry's own, and the entry stays. The dialog checks only what it can see itself (an address, the fields the chosen
// way in needs); the core checks the server off the UI thread and answers through `check_state`
// and `check_message`, and the window closes the dialog once the change is saved.
// Enter submits from any field, Escape (the window's shortcut) closes. A click beside the box
// does not close it, so that nothing typed is lost by a stray click.
FocusScope {
    id: dialog
    objectName: "server_dialog"
    // The server being edited ({id, name, host, base_url, enabled, ...}), or null to add one.
    required property var server
    // 0 idle, 1 checking, 2 saved, 3 failed (the window's server_check_state).
    required property int check_state
    required property string check_message
    // Non-empty while the address is plain http to another computer.
    required property string address_warning
    // The certificate the last check was refused for ({changed, subject, issuer, not_before,
    // not_after, sha256, fingerprint, trusted_fingerprint, problem}); empty: none.
    required property var certificate
    // The configured servers ({id, name, host, base_url, enabled, active, user}): the same account
    // of the same server is not added twice.
    required property var servers
    // Opened by 重新登录: editing `server`, on the sign-in way in, the password to be typed.
    required property bool start_sign_in
    signal sign_in_requested(string base_url, string name, string user, string password)
    signal sign_in_again_requested(string id, string base_url, string name, string user, string password, bool enabled)
    // "编辑该服务器" of the words that say it is added already: the dialog goes on editing it.
    signal edit_chosen(var server)
    signal token_requested(string base_url, string name, string token)
    signal edit_requested(string id, string base_url, string name, string token, bool enabled)
    signal address_edited(string base_url)
    signal certificate_trusted(string sha256)
    signal close_requested()

    readonly property bool editing: dialog.server !== null && dialog.server !== undefined
    property bool sign_in: !dialog.editing || dialog.start_sign_in
    property bool enabled_choice: dialog.editing ? dialog.server.enabled === true : true
    // What the dialog itself found wrong with the fields, and the field it names ("address",
    // "user", "password", "token"); it leaves when that field is edited, the way in changes, or at
    // the next submit.
    property string local_error: ""
    property string error_field: ""
    // The entry that an add would repeat (same address, same user), offered for editing.
    property var duplicate: null
    // The last check's failure no longer speaks for what is typed: a field was edited or the way
    // in changed since. A new check, or a submit, makes its words count again.
    property bool check_stale: false
    // While the dialog itself writes into the fields (filling them in, letting go of the password).
    property bool filling: false
    readonly property bool checking: dialog.check_state === 1
    readonly property bool shows_certificate: dialog.check_state === 3 && dialog.local_error === ""
        && !dialog.address_edited_since
        && dialog.certificate !== null && dialog.certificate !== undefined
        && (dialog.certificate.sha256 || "") !== ""
    // The certificate belongs to the address it was shown for.
    property bool address_edited_since: false

    onCheck_stateChanged: {
        dialog.check_stale = false
        dialog.address_edited_since = false
    }

    // A field was edited by the user: the words about it, and a failed check's, leave.
    function field_edited(which) {
        if (dialog.filling)
            return
        if (dialog.error_field === which || dialog.error_field === "duplicate") {
            dialog.local_error = ""
            dialog.error_field = ""
            dialog.duplicate = null
        }
        if (dialog.check_state === 3)
            dialog.check_stale = true
        if (which === "address")
            dialog.address_edited_since = true
    }
    function choose_way(sign_in) {
        if (dialog.sign_in === sign_in)
            return
        dialog.sign_in = sign_in
        dialog.local_error = ""
        dialog.error_field = ""
        dialog.duplicate = null
        if (dialog.check_state === 3)
            dialog.check_stale = true
    }
    function fail(words, which, item) {
        dialog.local_error = words
        dialog.error_field = which
        if (item)
            item.take_focus()
    }

    // An address as the comparison sees it: scheme and host in lower case, no default port, no
    // trailing slashes. The core compares again by the URL rules before anything is saved.
    function address_key(url) {
        const m = /^([a-zA-Z][a-zA-Z0-9+.-]*):\/\/(?:[^\/?#@]*@)?(\[[^\]]*\]|[^\/?#:]*)(?::(\d+))?([^?#]*)/.exec(url.trim())
        if (!m)
            return url.trim()
        const scheme = m[1].toLowerCase()
        let port = m[3] || ""
        if ((scheme === "http" && port === "80") || (scheme === "https" && port === "443"))
            port = ""
        return scheme + "://" + m[2].toLowerCase() + (port !== "" ? ":" + port : "") + m[4].replace(/\/+$/, "")
    }
    // The configured entry for this account of this server, other than the one being edited.
    function duplicate_of(url, user_name) {
        if (user_name === "" || !dialog.servers)
            return null
        const key = dialog.address_key(url)
        for (let i = 0; i < dialog.servers.length; ++i) {
            const s = dialog.servers[i]
            if (dialog.editing && s.id === dialog.server.id)
                continue
            if ((s.user || "") === user_name && dialog.address_key(s.base_url) === key)
                return s
        }
        return null
    }

    // The fields of the entry being edited; the password is always typed anew.
    function fill() {
        dialog.filling = true
        // The server itself, not `editing`: in a change handler that binding may not have followed yet.
        if (dialog.server) {
            address.text = dialog.server.base_url
            name_field.text = dialog.server.name
            user.text = dialog.server.user || ""
            dialog.enabled_choice = dialog.server.enabled === true
        }
        password.text = ""
        token_field.text = ""
        dialog.filling = false
        dialog.local_error = ""
        dialog.error_field = ""
        dialog.duplicate = null
        if (dialog.server && dialog.sign_in)
            (user.text === "" ? user : password).take_focus()
        else
            address.take_focus()
    }

    // 信任此证书: the core trusts exactly this certificate for the next check, which starts at
    // once (a sign-in asks for the password again first).
    function trust_shown_certificate() {
        if (!dialog.shows_certificate)
            return
        dialog.certificate_trusted(dialog.certificate.sha256)
        dialog.submit()
    }

    // The host of what is typed, as the name the server gets when the name is left empty.
    readonly property string typed_host: {
        const m = /^[a-zA-Z][a-zA-Z0-9+.-]*:\/\/([^\/?#@]*@)?(\[[^\]]*\]|[^\/?#:]*)/.exec(address.text.trim())
        return m ? m[2] : ""
    }

    function submit() {
        if (dialog.checking)
            return
        const url = address.text.trim()
        const name = name_field.text.trim()
        dialog.local_error = ""
        dialog.error_field = ""
        dialog.duplicate = null
        dialog.check_stale = false
        if (url === "") {
            dialog.fail(qsTr("请填写服务器地址"), "address", address)
        } else if (!/^https?:\/\/[^\/?#]+/i.test(url)) {
            dialog.fail(qsTr("地址须以 http:// 或 https:// 开头，例如 https://push.example.org"), "address", address)
        } else if (dialog.sign_in) {
            const found = dialog.duplicate_of(url, user.text)
            if (user.text === "") {
                dialog.fail(qsTr("请填写用户名"), "user", user)
            } else if (found !== null) {
                dialog.duplicate = found
                dialog.fail(qsTr("该服务器已添加（%1）：可编辑它，或在其中重新登录").arg(found.name), "duplicate", null)
            } else if (password.text === "") {
                dialog.fail(qsTr("请填写密码"), "password", password)
            } else {
                const secret = password.text
                // The field lets go of the password as soon as it is on its way: a failed sign-in
                // asks for it again.
                dialog.filling = true
                password.text = ""
                dialog.filling = false
                if (dialog.editing)
                    dialog.sign_in_again_requested(dialog.server.id, url, name, user.text, secret,
                                                   dialog.enabled_choice)
                else
                    dialog.sign_in_requested(url, name, user.text, secret)
            }
        } else if (dialog.editing) {
            dialog.edit_requested(dialog.server.id, url, name, token_field.text.trim(), dialog.enabled_choice)
        } else if (token_field.text.trim() === "") {
            dialog.fail(qsTr("请粘贴客户端令牌"), "token", token_field)
        } else {
            dialog.token_requested(url, name, token_field.text.trim())
        }
    }

    // 编辑该服务器: the dialog goes on with the entry already added, on signing in again, with
    // what was typed for it.
    function edit_duplicate() {
        const entry = dialog.duplicate
        if (entry === null)
            return
        const typed = password.text
        dialog.sign_in = true
        dialog.edit_chosen(entry)
        dialog.filling = true
        password.text = typed
        dialog.filling = false
    }
    // The window hands over another entry (编辑该服务器): its fields replace what was typed.
    onServerChanged: if (dialog.server) dialog.fill()

    // The field or button that takes the keyboard is scrolled into view when the box scrolls.
    function reveal(item) {
        if (!item || !scroller.interactive)
            return
        for (let p = item.parent; p !== scroller.contentItem; p = p.parent) {
            if (!p)
                return
        }
        const top = item.mapToItem(scroller.contentItem, 0, 0).y
        const margin = 12
        if (top < scroller.contentY)
            scroller.contentY = Math.max(0, top - margin)
        else if (top + item.height > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(scroller.contentHeight - scroller.height, top + item.height - scroller.height + margin)
    }
    Connections {
        target: dialog.Window.window
        function onActiveFocusItemChanged() { dialog.reveal(dialog.Window.activeFocusItem) }
    }

    Component.onCompleted: dialog.fill()

    // Takes every click and wheel turn beside the box, so nothing behind it reacts.
    Rectangle {
        objectName: "server_dialog_backdrop"
        anchors.fill: parent
        color: Theme.backdrop
        opacity: Theme.backdrop_opacity
        MouseArea {
            anchors.fill: parent
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    Rectangle {
        id: box
        objectName: "server_dialog_box"
        width: 440
        // A box taller than the window (a small window, a certificate shown) scrolls inside.
        height: Math.min(body.height + 48, dialog.height)
        x: Math.round((dialog.width - box.width) / 2)
        y: Math.max(0, Math.round((dialog.height - box.height) / 2))
        radius: 12
        color: Theme.dialog
        border.width: 1
        border.color: Theme.dialog_border

        Accessible.role: Accessible.Dialog
        Accessible.name: title.text

        // The box keeps its clicks: none reaches the backdrop.
        MouseArea { anchors.fill: parent }

        Flickable {
            id: scroller
            objectName: "server_dialog_scroller"
            anchors.fill: parent
            contentHeight: body.height + 48
            interactive: scroller.contentHeight > scroller.height
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: body
                x: 24
                y: 24
                width: box.width - 48
                spacing: 10

                Text {
                    id: title
                    objectName: "server_dialog_title"
                    text: !dialog.editing ? qsTr("添加服务器") : dialog.sign_in ? qsTr("重新登录") : qsTr("编辑服务器")
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: Theme.dialog_title
                }

                FormField {
                    id: address
                    width: body.width
                    label: qsTr("服务器地址")
                    input_name: "server_address_input"
                    placeholder: "https://push.example.org"
                    hints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    onTextChanged: {
                        dialog.address_edited(address.text.trim())
                        dialog.field_edited("address")
                    }
                    onSubmitted: dialog.submit()
                }

                Text {
                    objectName: "server_address_warning"
                    width: body.width
                    visible: dialog.address_warning !== ""
                    text: dialog.address_warning
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 11
                    color: Theme.dialog_warning
                }

                FormField {
                    id: name_field
                    width: body.width
                    label: qsTr("名称")
                    input_name: "server_name_input"
                    placeholder: dialog.typed_host !== "" ? dialog.typed_host : qsTr("留空则使用主机名")
                    onTextChanged: dialog.field_edited("name")
                    onSubmitted: dialog.submit()
                }

                // How to get in. Editing keeps the saved token unless a new one is pasted, or
                // signs in again for a new one.
                Row {
                    spacing: 8
                    ChoiceButton {
                        objectName: "server_mode_sign_in"
                        text: dialog.editing ? qsTr("重新登录") : qsTr("用户名和密码登录")
                        chosen: dialog.sign_in
                        onChosen_now: dialog.choose_way(true)
                    }
                    ChoiceButton {
                        objectName: "server_mode_token"
                        text: qsTr("粘贴客户端令牌")
                        chosen: !dialog.sign_in
                        onChosen_now: dialog.choose_way(false)
                    }
                }

                FormField {
                    id: user
                    width: body.width
                    visible: dialog.sign_in
                    label: qsTr("用户名")
                    input_name: "server_user_input"
                    hints: Qt.ImhNoAutoUppercase
                    onTextChanged: dialog.field_edited("user")
                    onSubmitted: dialog.submit()
                }

                FormField {
                    id: password
                    width: body.width
                    visible: dialog.sign_in
                    label: qsTr("密码")
                    input_name: "server_password_input"
                    secret: true
                    onTextChanged: dialog.field_edited("password")
                    onSubmitted: dialog.submit()
                }

                Text {
                    width: body.width
                    // Gives its room to the certificate while one is shown, so the box fits the window.
                    visible: dialog.sign_in && !dialog.shows_certificate
                    text: dialog.editing
                        ? qsTr("Norvane 会在服务器上为这台电脑创建一个新的客户端，用它的令牌替换此服务器保存的令牌，已保存的消息保留。不保存密码。")
                        : qsTr("Norvane 会在服务器上为这台电脑创建一个客户端，只保存它的令牌，不保存密码。")
                    wrapMode: Text.WordWrap
                    font.pixelSize: 11
                    color: Theme.dialog_text
                }

                FormField {
                    id: token_field
                    width: body.width
                    visible: !dialog.sign_in
                    label: qsTr("客户端令牌")
                    input_name: "server_token_input"
                    placeholder: dialog.editing ? qsTr("留空则保留现有令牌") : qsTr("Gotify 网页 → 客户端 中的令牌")
                    secret: true
                    onTextChanged: dialog.field_edited("token")
                    onSubmitted: dialog.submit()
                }

                ToggleRow {
                    objectName: "server_enabled_row"
                    switch_name: "server_enabled_switch"
                    visible: dialog.editing
                    width: body.width
                    text: qsTr("启用此服务器")
                    checked: dialog.enabled_choice
                    onToggled: (value) => dialog.enabled_choice = value
                }

                // Its line is kept while it is empty, so that the box does not grow as words come.
                Text {
                    objectName: "server_check_text"
                    width: body.width
                    readonly property string words: dialog.local_error !== "" ? dialog.local_error
                        : dialog.check_state === 1 ? qsTr("正在检查服务器…")
                        : dialog.check_state === 3 && !dialog.check_stale ? dialog.check_message : ""
                    height: Math.max(implicitHeight, reserved_line.implicitHeight)
                    text: words
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: dialog.check_state === 1 && dialog.local_error === "" ? Theme.dialog_text : Theme.dialog_error
                    Accessible.role: Accessible.StaticText
                    Accessible.name: words
                    Accessible.ignored: words === ""
                    // One line of the same font: the height the empty line keeps.
                    Text {
                        id: reserved_line
                        visible: false
                        text: qsTr("。")
                        font.pixelSize: 12
                    }
                }


                // What the refused certificate is, so that the user can compare it with the one
                // their server has before trusting it. There is no way to skip the check.
                Rectangle {
                    id: certificate_box
                    objectName: "server_certificate"
                    visible: dialog.shows_certificate
                    width: body.width
                    height: visible ? certificate_column.height + 16 : 0
                    radius: 8
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.dialog_border

                    Column {
                        id: certificate_column
                        x: 10
                        y: 8
                        width: certificate_box.width - 20
                        spacing: 3

                        Text {
                            objectName: "server_certificate_title"
                            width: parent.width
                            text: dialog.shows_certificate && dialog.certificate.changed === true
                                ? qsTr("服务器证书已变更") : qsTr("服务器出示的证书")
                            font.pixelSize: 12
                            font.weight: Font.Bold
                            color: Theme.dialog_title
                        }
                        CertificateLine {
                            objectName: "server_certificate_subject"
                            label: qsTr("颁发给")
                            value: dialog.shows_certificate ? dialog.certificate.subject : ""
                        }
                        CertificateLine {
                            objectName: "server_certificate_issuer"
                            label: qsTr("颁发者")
                            value: dialog.shows_certificate ? dialog.certificate.issuer : ""
                        }
                        CertificateLine {
                            objectName: "server_certificate_validity"
                            label: qsTr("有效期")
                            value: dialog.shows_certificate
                                ? qsTr("%1 至 %2").arg(dialog.certificate.not_before).arg(dialog.certificate.not_after) : ""
                        }
                        CertificateLine {
                            objectName: "server_certificate_problem"
                            visible: dialog.shows_certificate && (dialog.certificate.problem || "") !== ""
                            label: qsTr("系统不信任的原因")
                            value: dialog.shows_certificate ? (dialog.certificate.problem || "") : ""
                        }
                        CertificateLine {
                            objectName: "server_certificate_old_fingerprint"
                            visible: dialog.shows_certificate && dialog.certificate.changed === true
                            label: qsTr("原 SHA-256 指纹")
                            value: dialog.shows_certificate ? dialog.certificate.trusted_fingerprint : ""
                        }
                        CertificateLine {
                            objectName: "server_certificate_fingerprint"
                            label: dialog.shows_certificate && dialog.certificate.changed === true
                                ? qsTr("新 SHA-256 指纹") : qsTr("SHA-256 指纹")
                            value: dialog.shows_certificate ? dialog.certificate.fingerprint : ""
                        }
                        Text {
                            width: parent.width
                            text: qsTr("信任后此服务器只接受这一张证书，主机名仍会核对。")
                            wrapMode: Text.WordWrap
                            font.pixelSize: 11
                            color: Theme.dialog_text
                        }
                    }
                }

                Item {
                    width: body.width
                    height: 32
                    // At the left, apart from 取消 and 保存, in the room the row has anyway, so
                    // that the box does not grow: the offer to go on with the server added already.
                    PushButton {
                        objectName: "server_edit_duplicate"
                        anchors.left: parent.left
                        visible: dialog.duplicate !== null && dialog.local_error !== ""
                        width: 120
                        border.width: 1
                        text: qsTr("编辑该服务器")
                        onClicked: dialog.edit_duplicate()
                    }
                    // At the left, apart from 取消 and 保存: it appears only with a certificate.
                    PushButton {
                        objectName: "server_trust_certificate"
                        anchors.left: parent.left
                        visible: dialog.shows_certificate
                        width: 110
                        border.width: 1
                        text: qsTr("信任此证书")
                        onClicked: dialog.trust_shown_certificate()
                    }
                    Row {
                        anchors.right: parent.right
                        spacing: 8
                        PushButton {
                            objectName: "server_dialog_cancel"
                            width: 88
                            border.width: 1
                            text: qsTr("取消")
                            onClicked: dialog.close_requested()
                        }
                        PushButton {
                            objectName: "server_dialog_save"
                            width: 100
                            border.width: 1
                            // One check at a time: while it runs the button says so and takes no press.
                            text: dialog.checking ? qsTr("正在检查…") : qsTr("保存")
                            onClicked: dialog.submit()
                        }
                    }
                }
            }
        }
    }

    // One fact of the certificate: its name, then its value (selectable, for comparing).
    component CertificateLine: Row {
        id: line
        property string label
        property string value
        width: certificate_column.width
        spacing: 6
        Text {
            id: line_label
            width: 76
            text: line.label
            wrapMode: Text.WordWrap
            font.pixelSize: 10
            color: Theme.dialog_text
        }
        TextEdit {
            width: line.width - line_label.width - line.spacing
            text: line.value
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            font.pixelSize: 10
            font.family: "monospace"
            color: Theme.dialog_title
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("%1：%2").arg(line.label).arg(line.value)
        }
    }

    // One of the two ways in: a radio choice drawn as a segment.
    component ChoiceButton: Rectangle {
        id: choice
        property string text
        property bool chosen: false
        signal chosen_now()

        width: label.implicitWidth + 28
        height: 30
        radius: Theme.button_radius
        color: choice.chosen ? Theme.choice_selected : Theme.choice
        border.width: choice.chosen ? 2 : 1
        border.color: choice.chosen ? Theme.selection : Theme.control_border

        Accessible.role: Accessible.RadioButton
        Accessible.focusable: true
        Accessible.name: choice.text
        Accessible.checkable: true
        Accessible.checked: choice.chosen
        Accessible.onPressAction: choice.chosen_now()

        Text {
            id: label
            anchors.centerIn: parent
            text: choice.text
            font.pixelSize: 12
            color: Theme.choice_text
        }
        MouseArea {
            anchors.fill: parent
            onClicked: choice.chosen_now()
        }
        activeFocusOnTab: true
        Keys.onReturnPressed: choice.chosen_now()
        Keys.onEnterPressed: choice.chosen_now()
        Keys.onSpacePressed: choice.chosen_now()
        FocusRing { corner: choice.radius }
    }
}
