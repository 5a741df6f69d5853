import { ProfileManager } from './profileManager'
import { profileCall } from './sessionApi'

/** The one profile manager the router guards and the login page share. */
export const profileManager = new ProfileManager({ fetchProfile: profileCall })
