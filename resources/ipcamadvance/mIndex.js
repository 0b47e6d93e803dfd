// The configuration page's menu: the device's address and kind, and the phone's time for it.
(function () {
  var main = document.getElementById('main');
  function row(label, value) {
    return '<div class="row"><span>' + label + '</span><span>' + value + '</span></div>';
  }
  function escape(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }
  var page = 'menu';
  function showMenu() {
    page = 'menu';
    ask('AdvancedTitle', '1\nConfiguration');
    main.innerHTML = '<ul class="menu"><li id="info">Device information</li><li id="time">Date and time</li></ul>';
    document.getElementById('info').onclick = showInfo;
    document.getElementById('time').onclick = showTime;
  }
  function showInfo() {
    page = 'info';
    ask('AdvancedTitle', '1\nDevice information');
    main.innerHTML = '<div class="panel">' + row('Address', escape(URI)) +
      row('Kind', ProjectModel == 'dvr' ? 'Recorder' : 'Camera') + row('User', escape(mobileUserName)) + '</div>';
  }
  function showTime() {
    page = 'time';
    ask('AdvancedTitle', '1\nDate and time');
    main.innerHTML = '<div class="panel">' + row('Phone time', '<span id="phoneTime">-</span>') +
      '<button id="sync">Use the phone\'s time</button></div>';
    document.getElementById('sync').onclick = function () { ask('MobileSystemTime', 'yes'); };
  }
  window.onAnswer = function (name, value) {
    if (name != 'MobileSystemTime') return;
    pending.MobileSystemTime = '';
    var shown = document.getElementById('phoneTime');
    if (shown) shown.textContent = value.replace('date=', '');
  };
  // The program's back button: leave a sub-page, or ask the program to close the page.
  window.VistamoorSetAdvancedBack = function () {
    if (page == 'menu') ask('AdvancedExit', 'yes');
    else showMenu();
  };
  showMenu();
})();
