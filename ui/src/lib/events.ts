// Window events between parts of the page, without payload.
export const PROFILE_UPDATED = 'velmora-profile-updated';
export const OPEN_FEEDBACK = 'velmora-open-feedback';

let profileVersion = 0;

/** Changes each time a profile picture is stored or removed, so pictures load anew. */
export const profileImageVersion = () => profileVersion;

export function notifyProfileUpdated(): void {
  profileVersion += 1;
  window.dispatchEvent(new Event(PROFILE_UPDATED));
}

export const openFeedback = () => window.dispatchEvent(new Event(OPEN_FEEDBACK));
