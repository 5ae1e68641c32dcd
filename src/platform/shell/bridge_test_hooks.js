// Test builds only: what the window tests do in place of a user's drop, dialog choices and
// window close. Inserted into bridge.js by the build; a release build's bridge has no `test`.
if (TEST_BUILD) {
    api.test = Object.freeze({
      drop: (paths) => shellCall('test.drop', {paths}),
      answerDialogs: (answers) => shellCall('test.answerDialogs', {answers}),
      closeWindow: () => shellCall('test.closeWindow', {}),
    });
  }